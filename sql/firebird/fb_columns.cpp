/*
 * Prepares the descriptor area for a Firebird query, binds storage for its row values and maps its
 * columns to type codes, letters and lengths. The order matters: reserve sizes the area, the
 * client describes the query into it, bindBuffers records the described types and sets the data
 * pointers, and describeFirebirdColumn then reads those recorded types. The resulting code, length
 * and decimals are what firebirdSqlType and firebirdSqlLen take. Types outside the known list are
 * rewritten as varying text before fetching, yet are still described by their original code.
 */
#include "sql/firebird/fb_columns.h"

#include "sql/firebird/fb_charsets.h"
#include "sql/firebird/fb_handles.h"
#include "sql/log_file.h"

#include <algorithm>
#include <cstring>

namespace pelorix {

namespace {

// Firebird 4 and later types, by their codes in the descriptor area.
constexpr int kFbInt128 = 32752;
constexpr int kFbDecFloat16 = 32760;
constexpr int kFbDecFloat34 = 32762;

constexpr int kInitialColumns = 32;

size_t bufferBytes(const XSQLVAR& v) {
    const size_t len = static_cast<size_t>(std::max<ISC_SHORT>(v.sqllen, 0));
    switch (fbBaseType(v)) {
        case SQL_VARYING: return len + 3;  // 2-byte length prefix and a terminating zero
        case SQL_TEXT: return len + 1;
        // Binary values get at least 8 bytes, so a 2-byte SMALLINT still fills one whole storage
        // word.
        default: return std::max<size_t>(len, 8);
    }
}

void logUnrecognized(int fbType) {
    SR_CLIENTLOG(kFirebirdLog, "Unrecognized data type returned in query: " + std::to_string(fbType) + "\n");
}

}  // namespace

int firebirdTextWidthOfNewType(int fbType) {
    switch (fbType) {
        case kFbInt128: return 41;       // sign, 39 digits and a point
        case kFbDecFloat16: return 24;   // -9.999999999999999E+384
        case kFbDecFloat34: return 43;   // -9.999999999999999999999999999999999E+6144
        default: return 0;
    }
}

// A type missing here is fetched as text by bindBuffers, so adding one also needs a case in
// describeFirebirdColumn and a reader for its binary form.
bool isKnownFirebirdType(int fbType) {
    switch (fbType) {
        case SQL_VARYING: case SQL_TEXT: case SQL_DOUBLE: case SQL_FLOAT: case SQL_D_FLOAT: case SQL_LONG:
        case SQL_INT64: case SQL_SHORT: case SQL_TIMESTAMP: case SQL_BLOB: case SQL_ARRAY: case SQL_QUAD:
        case SQL_TYPE_TIME: case SQL_TYPE_DATE: case SQL_BOOLEAN:
            return true;
        default: return false;
    }
}

FbColumns::FbColumns() { reserve(kInitialColumns); }

void FbColumns::reserve(int n) {
    n = std::max(n, 1);
    const size_t bytes = XSQLDA_LENGTH(n);
    // Rounds up to whole max_align_t elements, which gives the XSQLDA suitable alignment; with
    // 32-byte elements, 100 bytes take 4.
    area_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
    XSQLDA* a = area();
    a->version = SQLDA_VERSION1;
    // sqln tells the client how many entries it may fill; sqld starts at 0, so count() is 0 until
    // a describe sets it.
    a->sqln = static_cast<ISC_SHORT>(n);
    a->sqld = 0;
    values_.clear();
    nulls_.clear();
    // With this list empty, describedType must not be called again before bindBuffers has run.
    described_.clear();
}

void FbColumns::bindBuffers() {
    const int n = count();
    described_.assign(static_cast<size_t>(n), 0);
    size_t words = 0;
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = at(i);
        // Saved before the rewrite below, which would otherwise lose the server's own type.
        described_[static_cast<size_t>(i)] = fbBaseType(v);
        if (!isKnownFirebirdType(fbBaseType(v))) {
            // Read as text: the server converts the value into its text form.
            const int width = firebirdTextWidthOfNewType(fbBaseType(v));
            // The low bit marks a nullable column and has to survive the change of type, since
            // isNull tests it.
            v.sqltype = static_cast<ISC_SHORT>(SQL_VARYING | (v.sqltype & 1));
            v.sqllen = static_cast<ISC_SHORT>(width > 0 ? width : kFbUnboundedTextLength);
            v.sqlscale = 0;
            v.sqlsubtype = 0;
        }
        // Sizes are summed in 8-byte words: a VARCHAR of 10 bytes needs 13 and takes 2 words. The
        // second loop must round the same way, or the offsets would leave the storage.
        words += (bufferBytes(v) + 7) / 8;
    }
    // Pointers are taken after this single allocation, because resizing the storage later would
    // leave sqldata dangling.
    values_.assign(words, 0);
    nulls_.assign(static_cast<size_t>(n), 0);
    size_t offset = 0;
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = at(i);
        v.sqldata = reinterpret_cast<ISC_SCHAR*>(values_.data() + offset);
        v.sqlind = &nulls_[static_cast<size_t>(i)];
        offset += (bufferBytes(v) + 7) / 8;
    }
}

FbColumnInfo describeFirebirdColumn(const FbColumns& cols, int i) {
    const XSQLVAR& v = cols.at(i);
    FbColumnInfo c;
    // The alias is taken by its length, clamped to the 32 bytes considered here; a negative length
    // gives an empty name.
    c.name.assign(v.aliasname, static_cast<size_t>(std::clamp<ISC_SHORT>(v.aliasname_length, 0, 32)));
    c.nullable = (v.sqltype & 1) != 0 ? 1 : 0;
    c.fbType = cols.describedType(i);
    switch (c.fbType) {
        case SQL_VARYING:
        case SQL_TEXT:
            c.code = kFbCodeChar;
            c.length = v.sqllen;
            c.decimals = v.sqlscale;
            // The low byte of the subtype holds the character set id; the byte above it carries
            // the collation.
            c.charSet = v.sqlsubtype & 0xFF;
            break;
        case SQL_DOUBLE:
        case SQL_FLOAT:
        case SQL_D_FLOAT: c.code = kFbCodeFloat; c.length = 23; c.decimals = 3; break;
        case SQL_LONG:
        // Firebird stores scale as a negative power of ten, so a NUMERIC with sqlscale -2 reports
        // 2 decimals.
        case SQL_INT64: c.code = kFbCodeNumber; c.length = 20; c.decimals = -v.sqlscale; break;
        case SQL_SHORT:
            if (v.sqlscale < 0) {
                // NUMERIC/DECIMAL stored as SMALLINT: a number, -32768 with
                // its point and sign fits seven places.
                c.code = kFbCodeNumber;
                c.length = 7;
                c.decimals = -v.sqlscale;
                c.scaledSmallint = true;
            } else {
                // An unscaled SMALLINT counts as a logical; whether it ends up as "L" or "N" is
                // decided by queryOnly in firebirdSqlType.
                c.code = kFbCodeLogical;
                c.length = v.sqllen;
                c.decimals = v.sqlscale;
            }
            break;
        case SQL_TIMESTAMP: c.code = kFbCodeChar; c.length = 24; break;
        case SQL_BLOB:
            c.code = kFbCodeLongText;
            c.length = 10;
            // A text blob keeps its set in sqlscale, unlike CHAR and VARCHAR, which keep it in
            // sqlsubtype.
            c.charSet = v.sqlsubtype == isc_blob_text ? v.sqlscale & 0xFF : kFbCharsetOctets;
            break;
        case SQL_ARRAY:
        case SQL_QUAD: c.code = kFbCodeLongText; c.length = 10; break;
        case SQL_TYPE_TIME: c.code = kFbCodeChar; c.length = 13; break;
        case SQL_TYPE_DATE: c.code = kFbCodeDate; c.length = 8; break;
        case SQL_BOOLEAN:
            logUnrecognized(c.fbType);
            c.code = kFbCodeBoolean;
            c.length = 1;
            break;
        default:
            // Fetched as text (see bindBuffers): a character field of the
            // type's text width, or a memo when that has no bound.
            logUnrecognized(c.fbType);
            if (firebirdTextWidthOfNewType(c.fbType) > 0) {
                c.code = kFbCodeChar;
                // sqllen is already the text width bindBuffers stored, for example 41 for
                // kFbInt128.
                c.length = v.sqllen;
            } else {
                c.code = kFbCodeLongText;
                c.length = 10;
            }
            break;
    }
    return c;
}

std::string firebirdSqlType(int code, bool queryOnly) {
    switch (code) {
        case kFbCodeChar: return "C";
        case kFbCodeNumber:
        case kFbCodeFloat: return "N";
        // Must agree with firebirdSqlLen: a query-only logical is "N" with length 10, otherwise
        // "L" with length 1.
        case kFbCodeLogical: return queryOnly ? "N" : "L";
        case kFbCodeBoolean: return "L";
        case kFbCodeDate: return "D";
        case kFbCodeLongText: return "M";
        default: return "U";
    }
}

int firebirdSqlLen(int code, int length, int& decimals, bool queryOnly) {
    switch (code) {
        case kFbCodeChar: return length;
        case kFbCodeNumber:
        case kFbCodeFloat:
            // Long numbers with many decimals are cut to a fixed shape: length 20 with 12 decimals
            // becomes 20 with 6, and the caller sees the change through the reference.
            if (length > 19 && decimals > 10 && !(length == 38 && decimals == 0)) {
                length = 20;
                decimals = 6;
            }
            // Length 38 without decimals passes unchanged; other lengths are held between 1 and
            // 20, so the 23 of a float becomes 20 and its 3 decimals stay.
            if (!(length == 38 && decimals == 0)) length = std::max(std::min(length, 20), 1);
            return length;
        case kFbCodeLogical: return queryOnly ? 10 : 1;
        case kFbCodeBoolean: return 1;
        case kFbCodeDate: return 8;
        case kFbCodeLongText: return 10;
        default: return length;
    }
}

}  // namespace pelorix
