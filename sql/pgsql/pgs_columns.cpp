#include "sql/pgsql/pgs_columns.h"

#include "base/code_page.h"
#include "base/day_number.h"
#include "sql/log_file.h"
#include "sql/numeric_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorix {

namespace {

// Type oids of the server's built-in types.
enum : unsigned {
    kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kCidr = 650, kFloat4 = 700, kFloat8 = 701, kAbstime = 702, kReltime = 703, kTinterval = 704, kUnknown = 705,
    kMacaddr8 = 774, kMoney = 790, kMacaddr = 829, kInet = 869, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
    kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kInterval = 1186, kTimetz = 1266, kBit = 1560,
    kNumeric = 1700, kUuid = 2950,
};

// Longest text forms (DateStyle ISO). A fraction of p digits adds p + 1.
constexpr int kTimeText = 8;        // 24:00:00
constexpr int kTimestampText = 22;  // 4714-11-24 00:00:00 BC (294276-12-31 23:59:59 is shorter)
constexpr int kOffsetText = 9;      // -15:59:59
constexpr int kLengthHeader = 4;    // the modifier of character types counts a 4-byte header

ColumnDescription typed(const char* type, int len, int dec, int sqlType) {
    ColumnDescription d;
    d.Type = type;
    d.Len = len;
    d.Dec = dec;
    d.SqlType = sqlType;
    return d;
}

ColumnDescription memo() { return typed("M", 10, 0, kSqlTypeLongText); }
ColumnDescription chars(int len) { return typed("C", len, 0, kSqlTypeChar); }

// Fraction digits of a time type: its declared precision, else 6.
int fractionText(int modifier) {
    const int p = modifier >= 0 ? std::min(modifier, 6) : 6;
    return p > 0 ? p + 1 : 0;
}

// numeric(p,s): room for every value of the type, sign and point included.
// The modifier holds p in its upper 16 bits and s, a signed 11-bit number,
// in its lowest bits (after the 4-byte header).
ColumnDescription numericColumn(int modifier) {
    if (modifier < kLengthHeader) return typed("N", 18, 6, kSqlTypeNumeric);
    const int t = modifier - kLengthHeader;
    const int p = (t >> 16) & 0xFFFF;
    const int s = ((t & 0x7FF) ^ 0x400) - 0x400;
    if (s < 0) return typed("N", p - s + 1, 0, kSqlTypeNumeric);
    if (s == 0) return typed("N", p + 1, 0, kSqlTypeNumeric);
    return typed("N", std::max(p, s + 1) + 2, s, kSqlTypeNumeric);
}

// varchar(n) and char(n): n bytes in code page 1252; without a length, memo.
ColumnDescription characterColumn(int modifier) {
    return modifier > kLengthHeader ? chars(modifier - kLengthHeader) : memo();
}

// Types the backend has no mapping for keep their value as text: a "C" of
// the type's longest text where it has one, else a memo.
ColumnDescription unmappedColumn(const PgsColumnInfo& c) {
    SR_CLIENTLOG(kSqlErrorLog, "Strange data type returned in query: " + std::to_string(c.oid) + "\n");
    switch (c.oid) {
        case kTime: return chars(kTimeText + fractionText(c.modifier));
        case kUuid: return chars(36);
        case kMacaddr8: return chars(23);
        case kBit: return c.modifier > 0 ? chars(c.modifier) : memo();
        default: return memo();
    }
}

}  // namespace

bool pgsWidthFromFirstRow(unsigned oid) { return oid == kUnknown; }

bool pgsIsNoNumberText(std::string_view t) { return t == "NaN" || t == "Infinity" || t == "-Infinity"; }

ColumnDescription describePgsColumn(const PgsColumnInfo& c, bool* unmapped) {
    ColumnDescription d;
    if (unmapped != nullptr) *unmapped = false;
    switch (c.oid) {
        case kBool: d = typed("L", 1, 0, kSqlTypeLogical); break;
        case kChar: d = chars(1); break;
        case kName: d = chars(63); break;
        case kMoney: d = chars(27); break;
        case kMacaddr: d = chars(17); break;
        case kCidr:
        case kInet: d = chars(49); break;
        case kBpchar:
        case kVarchar: d = characterColumn(c.modifier); break;
        case kTime:
            d = unmappedColumn(c);
            if (unmapped != nullptr) *unmapped = true;
            break;
        case kTimetz: d = chars(kTimeText + fractionText(c.modifier) + kOffsetText); break;
        case kTimestamp: d = chars(kTimestampText + fractionText(c.modifier)); break;
        case kTimestamptz: d = chars(kTimestampText + fractionText(c.modifier) + kOffsetText); break;
        case kBytea:
        case kAbstime:
        case kReltime:
        case kTinterval: d = memo(); break;
        case kInt8:
        case kOid: d = typed("N", 20, 0, kSqlTypeNumeric); break;
        case kInt2: d = typed("N", 6, 0, kSqlTypeNumeric); break;
        case kInt4: d = typed("N", 11, 0, kSqlTypeNumeric); break;
        case kText: d = memo(); break;
        case kFloat4: d = typed("N", 18, 2, kSqlTypeNumeric); break;
        case kFloat8: d = typed("N", 18, 6, kSqlTypeNumeric); break;
        case kUnknown: d = chars(c.firstRowLength); break;
        case kDate: d = typed("D", 8, 0, kSqlTypeDate); break;
        case kNumeric: d = numericColumn(c.modifier); break;
        default:
            d = unmappedColumn(c);
            if (unmapped != nullptr) *unmapped = true;
            break;
    }
    d.Name = upperAscii(c.name);
    d.Nullable = false;
    return d;
}

void convertPgsValue(std::string_view text, const ColumnDescription& d, Value& out, PgsValueCounts& counts) {
    switch (d.SqlType) {
        case kSqlTypeChar: {
            std::string s;
            s.reserve(static_cast<size_t>(std::max(d.Len, 0)));
            counts.replacedChars += appendUtf8AsCp1252(text, s);
            s.resize(static_cast<size_t>(std::max(d.Len, 0)), ' ');
            out = Value(std::move(s));
            break;
        }
        case kSqlTypeNumeric:
            if (pgsIsNoNumber(text)) {
                // NaN and the infinities fit no field: written as asterisks and counted there.
                out = Value(Number::floating(std::numeric_limits<double>::quiet_NaN(), d.Len, d.Dec));
            } else {
                out = Value(numericFromText(text.empty() ? std::string_view(" ") : text, d.Len, d.Dec));
            }
            break;
        case kSqlTypeDate: {
            // DateStyle ISO: YYYY-MM-DD. BC dates ("... BC"), years above 9999
            // and the infinities have no day a table file can hold.
            Date dt{0};
            if (!text.empty()) {
                std::optional<int32_t> day;
                if (pgsDateFits(text)) {
                    std::string ymd;
                    ymd.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
                    day = dayFromYmd(ymd);
                }
                if (day) dt.day = *day;
                else ++counts.invalidDates;
            }
            out = Value(dt);
            break;
        }
        case kSqlTypeLogical: out = Value(!text.empty() && text[0] == 't'); break;
        case kSqlTypeLongText: {
            std::string s;
            s.reserve(text.size());
            counts.replacedChars += appendUtf8AsCp1252(text, s);
            out = Value(std::move(s));
            break;
        }
        default:
            SR_CLIENTLOG("oci.log", "Invalid data type detected: " + std::to_string(d.SqlType) + "\n");
            out = Value();
            break;
    }
}

bool pgsVersionAccepted(int serverVersion, std::string_view versionText) {
    if (serverVersion > 0) return serverVersion >= 70300;
    const size_t at = versionText.find("PostgreSQL");
    if (at == std::string_view::npos) return false;
    size_t i = at + 10;
    while (i < versionText.size() && versionText[i] == ' ') ++i;
    auto number = [&](int& v) {
        const size_t b = i;
        v = 0;
        while (i < versionText.size() && versionText[i] >= '0' && versionText[i] <= '9' && i - b < 6)
            v = v * 10 + (versionText[i++] - '0');
        return i > b;
    };
    int major = 0, minor = 0;
    if (!number(major)) return false;
    if (i < versionText.size() && versionText[i] == '.') {
        ++i;
        number(minor);
    }
    return major > 7 || (major == 7 && minor >= 3);
}

}  // namespace pelorix
