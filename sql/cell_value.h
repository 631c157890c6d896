// One value of a result row as a backend hands it to the export: a text as
// the server sent it, or a number, a day, a day with its time or a time of
// day already in binary form. What a cell becomes in its field is decided in
// one place (sql/column_put.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace pelorix {

// One value of the current row as a backend hands it to the file mode.
// A NULL value is an empty text: every rule writes it as it writes an empty
// text (blanks, 0, the empty date, false, an empty memo).
struct CellValue {
    enum class Form : uint8_t {
        Text,     // `text`, read by the column's text rule
        Integer,  // (negative ? -1 : 1) * magnitude / 10^decimals
        Day,      // `day`, a day number (no time of day)
        // `day` and `ticks`, written "YYYY-MM-DD hh:mm:ss.ffff"; the day's
        // year has four digits (1 to 9999): another day is handed as text.
        Timestamp,
        Time,     // `ticks`, written "hh:mm:ss.ffff"
    };
    Form form = Form::Text;
    bool negative = false;
    uint8_t decimals = 0;
    int32_t day = 0;
    // A time of day in ten-thousandths of a second since midnight (below
    // 864,000,000): the finest fraction the written form shows.
    uint32_t ticks = 0;
    uint64_t magnitude = 0;
    std::string_view text;

    static CellValue ofText(std::string_view t) {
        CellValue c;
        c.text = t;
        return c;
    }
    static CellValue ofInteger(int64_t v, uint8_t decimals = 0) {
        CellValue c;
        c.form = Form::Integer;
        c.negative = v < 0;
        // The magnitude of INT64_MIN does not fit int64: taken in unsigned arithmetic.
        c.magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        c.decimals = decimals;
        return c;
    }
    static CellValue ofUnsigned(uint64_t v) {
        CellValue c;
        c.form = Form::Integer;
        c.magnitude = v;
        return c;
    }
    static CellValue ofDay(int32_t d) {
        CellValue c;
        c.form = Form::Day;
        c.day = d;
        return c;
    }
    static CellValue ofTimestamp(int32_t d, uint32_t ticks) {
        CellValue c;
        c.form = Form::Timestamp;
        c.day = d;
        c.ticks = ticks;
        return c;
    }
    static CellValue ofTime(uint32_t ticks) {
        CellValue c;
        c.form = Form::Time;
        c.ticks = ticks;
        return c;
    }
    // Ten-thousandths of a second in a day.
    static constexpr uint32_t kTicksPerDay = 86400u * 10000u;
};

}  // namespace pelorix
