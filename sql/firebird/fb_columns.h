// The result columns of a prepared Firebird query: the client's extended
// descriptor area (version 1) sized for the real column count, the value
// buffer and null indicator of every column, and the mapping of each column
// to the type code, length and decimals the connection class describes it by.
#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorix {

// Type codes reported for a column (the value class of its description).
inline constexpr int kFbCodeChar = 1;
inline constexpr int kFbCodeNumber = 2;
inline constexpr int kFbCodeLogical = 5;       // SMALLINT read as a logical
inline constexpr int kFbCodeFloat = 8;
inline constexpr int kFbCodeDate = 9;
inline constexpr int kFbCodeLongText = -1;
inline constexpr int kFbCodeBoolean = -7;      // BOOLEAN: only 0 and 1 arrive

// Width of the text form of a value of a type the describe table does not
// know, when the type has a bounded one (0: unbounded, the column becomes a
// memo). Such a column is fetched as text, converted by the server.
inline constexpr int kFbUnboundedTextLength = 32765;
int firebirdTextWidthOfNewType(int fbType);

// The Firebird type of a descriptor entry without its nullable bit.
inline int fbBaseType(const XSQLVAR& v) { return v.sqltype & ~1; }
// True for the types this layer reads in their own binary form.
bool isKnownFirebirdType(int fbType);

class FbColumns {
public:
    FbColumns();
    FbColumns(const FbColumns&) = delete;
    FbColumns& operator=(const FbColumns&) = delete;

    XSQLDA* area() { return reinterpret_cast<XSQLDA*>(area_.data()); }
    const XSQLDA* area() const { return reinterpret_cast<const XSQLDA*>(area_.data()); }
    int capacity() const { return area()->sqln; }
    // Number of result columns of the prepared query.
    int count() const { return area()->sqld; }
    // Makes room for at least `n` columns; the entries are cleared.
    void reserve(int n);
    void swap(FbColumns& o) noexcept {
        area_.swap(o.area_);
        values_.swap(o.values_);
        nulls_.swap(o.nulls_);
        described_.swap(o.described_);
    }

    XSQLVAR& at(int i) { return area()->sqlvar[i]; }
    const XSQLVAR& at(int i) const { return area()->sqlvar[i]; }
    // The column's type as the server described it (before it was turned
    // into text for reading).
    int describedType(int i) const { return described_[static_cast<size_t>(i)]; }

    // After a prepare: turns columns of types this layer cannot read into text
    // columns the server fills, then gives every column a value buffer (at
    // least its length; varying text 3 bytes more for the length prefix and a
    // terminating zero, fixed text 1 byte more) and a null indicator. Buffers
    // of the previous query are released.
    void bindBuffers();

    bool isNull(int i) const {
        const XSQLVAR& v = at(i);
        return (v.sqltype & 1) != 0 && v.sqlind != nullptr && *v.sqlind < 0;
    }

private:
    std::vector<std::max_align_t> area_;
    std::vector<int64_t> values_;   // 8-byte aligned storage of all value buffers
    std::vector<short> nulls_;
    std::vector<int> described_;
};

// What FBDESCRIBECOL reports for one column.
struct FbColumnInfo {
    std::string name;
    int code = kFbCodeChar;
    int length = 0;
    int decimals = 0;
    int nullable = 0;
    int fbType = 0;          // the Firebird type without the nullable bit, as described
    bool scaledSmallint = false;
    // The character set of a text (CHAR, VARCHAR, text blob); OCTETS for a
    // blob of another subtype; -1 for the other types, whose texts are ASCII.
    int charSet = -1;
};

// The description of column i (0-based). Types without a mapping of their
// own write their line to "fb.log" here, once per column and query.
FbColumnInfo describeFirebirdColumn(const FbColumns& cols, int i);

// The type letter and field length of a reported type code; SQLLen may change
// the decimals. Unknown codes give "U".
std::string firebirdSqlType(int code, bool queryOnly);
int firebirdSqlLen(int code, int length, int& decimals, bool queryOnly);

}  // namespace pelorix
