/*
 * Turns a result column's metadata into a field description, then turns the column's text values
 * into typed ones under that description. The link between the two steps is SqlType:
 * describeMySqlField picks it from the server's type, and convertMySqlValue switches on it alone,
 * using Len and Dec to shape the result. A class added to the first therefore needs a case in the
 * second. Nothing is kept between calls; what the caller should know beyond the value comes back
 * through flag arguments.
 */
#include "sql/mysql/mysql_columns.h"

#include "base/day_number.h"
#include "sql/log_file.h"
#include "sql/numeric_text.h"

#include <algorithm>
#include <string>

namespace pelorix {

namespace {

ColumnDescription typed(const char* type, long long len, int dec, int sqlType) {
    ColumnDescription d;
    d.Type = type;
    // The server's length is unsigned and can pass what an int holds (4294967295, for instance),
    // so it is cut to 1073741824 before the cast.
    d.Len = static_cast<int>(std::min<long long>(len, 1LL << 30));
    d.Dec = dec;
    d.SqlType = sqlType;
    return d;
}

void logUnmapped(unsigned code) {
    SR_CLIENTLOG(kSqlErrorLog, "Invalid data type in query : " + std::to_string(code) + "\n");
}

}  // namespace

uint64_t mySqlBitsValue(std::string_view bytes) {
    uint64_t v = 0;
    // Each byte shifts the earlier ones up: 0x01 0x02 gives 1 * 256 + 2 = 258, and no bytes give
    // 0. The unsigned cast keeps a byte of 0x80 or more from filling the high bits with its sign.
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

ColumnDescription describeMySqlField(const MYSQL_FIELD& f, bool* unmapped) {
    if (unmapped != nullptr) *unmapped = false;
    const unsigned code = static_cast<unsigned>(f.type);
    const long long len = static_cast<long long>(f.length);
    const int dec = static_cast<int>(f.decimals);
    ColumnDescription d;
    switch (f.type) {
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: d = typed("N", len, dec, kSqlTypeNumeric); break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            d = f.decimals >= kMySqlNotFixedDec ? typed("N", kFloatFieldLen, kFloatFieldDec, kSqlTypeNumeric)
                                                : typed("N", len + 2, dec, kSqlTypeNumeric);  // sign and point
            break;
        case MYSQL_TYPE_TINY: d = typed("L", 1, 0, kSqlTypeLogical); break;
        case MYSQL_TYPE_SHORT: d = typed("N", 6, 0, kSqlTypeNumeric); break;
        // Integer fields hold the type's longest value whatever display width is declared.
        case MYSQL_TYPE_LONG: d = typed("N", 11, 0, kSqlTypeNumeric); break;
        case MYSQL_TYPE_INT24: d = typed("N", 8, 0, kSqlTypeNumeric); break;
        // Twenty places fit both -9223372036854775808 and the unsigned maximum
        // 18446744073709551615.
        case MYSQL_TYPE_LONGLONG: d = typed("N", 20, 0, kSqlTypeNumeric); break;
        case MYSQL_TYPE_DATE: d = typed("D", 8, 0, kSqlTypeDate); break;
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING: d = typed("C", len, 0, kSqlTypeChar); break;
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB: d = typed("M", 10, 0, kSqlTypeLongText); break;
        default:
            // No mapping of its own: logged, then given a type that keeps the value.
            logUnmapped(code);
            if (unmapped != nullptr) *unmapped = true;
            switch (f.type) {
                case MYSQL_TYPE_YEAR: d = typed("N", 4, 0, kSqlTypeNumeric); break;
                case MYSQL_TYPE_BIT: d = typed("N", 20, 0, kSqlTypeMySqlBits); break;
                case MYSQL_TYPE_NEWDATE: d = typed("D", 8, 0, kSqlTypeDate); break;
                case MYSQL_TYPE_VARCHAR:
                case MYSQL_TYPE_ENUM:
                case MYSQL_TYPE_SET: d = typed("C", len, 0, kSqlTypeChar); break;
                default: d = typed("M", 10, 0, kSqlTypeLongText); break;
            }
            break;
    }
    d.Name = upperAscii(std::string_view(f.name, f.name_length));
    d.Nullable = (f.flags & NOT_NULL_FLAG) == 0;
    return d;
}

void convertMySqlValue(const char* p, unsigned long n, const ColumnDescription& d, Value& out, bool& coercedLogical) {
    const bool present = p != nullptr && n > 0;
    const std::string_view text = present ? std::string_view(p, n) : std::string_view();
    switch (d.SqlType) {
        case kSqlTypeChar: {
            const size_t len = static_cast<size_t>(std::max(d.Len, 0));
            std::string s(len, ' ');
            // The text keeps exactly Len characters: with Len 5, "abc" gets two trailing blanks
            // and "abcdefg" becomes "abcde". NULL leaves only blanks.
            if (present) s.replace(0, std::min(len, text.size()), text.substr(0, len));
            out = Value(std::move(s));
            break;
        }
        case kSqlTypeNumeric:
            if (present) {
                out = Value(numericFromText(text, d.Len, d.Dec));
            } else {
                // NULL becomes a zero with the column's width and decimals, not an empty value.
                Number z = numericFromText("0", d.Len, d.Dec);
                out = Value(z);
            }
            break;
        case kSqlTypeDate: {
            Date dt{0};
            // Takes "2024-03-15" to "20240315" by position, so the separators are not looked at
            // and a time after the tenth character is ignored. A shorter text, or one for which
            // dayFromYmd gives no day, stays day 0.
            if (present && text.size() >= 10) {
                std::string ymd;
                ymd.reserve(8);
                ymd.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
                if (auto day = dayFromYmd(ymd)) dt.day = *day;
            }
            out = Value(dt);
            break;
        }
        case kSqlTypeLogical:
            // The first character decides, so "5" becomes false and "12" true, and both raise the
            // flag. It is not cleared here, which lets a caller gather it over many values.
            out = Value(present && text[0] == '1');
            if (present && text != "0" && text != "1") coercedLogical = true;
            break;
        case kSqlTypeLongText: out = Value(std::string(text)); break;
        case kSqlTypeYmdDate: {
            Date dt{0};
            if (present)
                if (auto day = dayFromYmd(text.substr(0, 8))) dt.day = *day;
            out = Value(dt);
            break;
        }
        case kSqlTypeMySqlBits: {
            const uint64_t v = mySqlBitsValue(text);
            Number num;
            num.width = d.Len;
            // The integer member is signed, so a 64-bit value with its top bit set goes into the
            // double instead, rounded to 53 significant bits.
            if (v <= static_cast<uint64_t>(INT64_MAX)) {
                num.isInteger = true;
                num.i = static_cast<int64_t>(v);
            } else {
                num.isInteger = false;
                num.d = static_cast<double>(v);
            }
            out = Value(num);
            break;
        }
        default:
            SR_CLIENTLOG(kMySqlLog, "Invalid data type detected: " + std::to_string(d.SqlType) + "\n");
            out = Value();
            break;
    }
}

}  // namespace pelorix
