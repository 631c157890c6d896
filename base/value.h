// The dynamic value exchanged between the table layer, the SQL layer and the
// application: text (raw bytes), number, date, date-time, logical, no value and
// list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorix {

// Day numbers are Julian Day Numbers; anything below this stands for the empty date.
inline constexpr int32_t kFirstValidDay = 1721060;

struct Nil {
    bool operator==(const Nil&) const = default;
};

// A number keeps how it is shown: its display width and decimals. Integers
// are kept exactly; anything with decimals or out of the 64-bit range is a double.
struct Number {
    bool isInteger = true;
    int64_t i = 0;
    double d = 0.0;
    int width = 0;     // 0: not given
    int decimals = 0;

    static Number integer(int64_t v, int width = 0) { return {true, v, 0.0, width, 0}; }
    static Number floating(double v, int width = 0, int decimals = 0) {
        return {false, 0, v, width, decimals};
    }
    double asDouble() const { return isInteger ? static_cast<double>(i) : d; }
    bool operator==(const Number& o) const {
        return isInteger && o.isInteger ? i == o.i : asDouble() == o.asDouble();
    }
};

struct Date {
    int32_t day = 0;  // Julian Day Number; below kFirstValidDay means empty
    bool empty() const { return day < kFirstValidDay; }
    bool operator==(const Date& o) const { return (empty() && o.empty()) || day == o.day; }
};

struct DateTime {
    int32_t day = 0;      // Julian Day Number
    int32_t millis = 0;   // milliseconds since midnight
    bool operator==(const DateTime&) const = default;
};

// The bytes of a text value. Texts of up to kInline bytes (every ordinary
// character field) live inside the object, longer ones in a std::string
// (which a moved-in string hands over with its buffer), so that making a
// short text allocates nothing.
//
// Layout of the 56 bytes: raw_ (55 bytes) holds the text inline, or a
// std::string at its start; tag_ is the inline text's length (0 to 55) or
// kOnHeap.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// Where a moved variant's alternative is not known at compile time, GCC
// takes the tag of a Text it may not hold for unset.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
class Text {
public:
    static constexpr size_t kInline = 55;

    Text() noexcept = default;
    explicit Text(std::string_view s) {
        if (s.size() <= kInline) setInline(s);
        else setHeapCopy(s);
    }
    explicit Text(std::string&& s) {
        if (s.size() <= kInline) setInline(s);
        else setHeap(std::move(s));
    }
    Text(const Text& o) {
        if (o.onHeap()) setHeap(std::string(o.heap()));
        else setInline(o.view());
    }
    Text(Text&& o) noexcept {
        if (o.onHeap()) setHeap(std::move(o.heap()));
        else setInline(o.view());
    }
    Text& operator=(const Text& o) {
        if (this != &o) {
            Text copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Text& operator=(Text&& o) noexcept {
        if (this != &o) {
            destroy();
            new (this) Text(std::move(o));
        }
        return *this;
    }
    ~Text() { destroy(); }

    std::string_view view() const noexcept {
        return onHeap() ? std::string_view(heap()) : std::string_view(raw_, tag_);
    }
    bool operator==(const Text& o) const noexcept { return view() == o.view(); }

private:
    static constexpr unsigned char kOnHeap = 0xFF;
    static_assert(sizeof(std::string) <= kInline);

    bool onHeap() const noexcept { return tag_ == kOnHeap; }
    std::string& heap() noexcept { return *std::launder(reinterpret_cast<std::string*>(raw_)); }
    const std::string& heap() const noexcept { return *std::launder(reinterpret_cast<const std::string*>(raw_)); }
    void setInline(std::string_view s) noexcept {
        // An empty text may have no bytes at all, which memcpy must not be handed.
        if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
        tag_ = static_cast<unsigned char>(s.size());
    }
    // Out of line: the inline case, the usual one, is all that a caller
    // that builds short texts holds.
#if defined(__GNUC__)
    [[gnu::noinline]]
#endif
    void setHeapCopy(std::string_view s) { setHeap(std::string(s)); }
    void setHeap(std::string&& s) noexcept {
        new (raw_) std::string(std::move(s));
        tag_ = kOnHeap;
    }
    void destroy() noexcept {
        if (onHeap()) heap().~basic_string();
    }

    alignas(std::string) char raw_[kInline];
    unsigned char tag_ = 0;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
static_assert(sizeof(Text) == 56);

class Value;
using List = std::vector<Value>;

class Value {
public:
    using Variant = std::variant<Nil, Text, Number, Date, DateTime, bool, List>;

    Value() = default;
    Value(Nil) {}
    Value(std::string s) : v_(std::in_place_type<Text>, std::move(s)) {}
    // Text built in place, without a string moved into the value.
    Value(std::string_view s) : v_(std::in_place_type<Text>, s) {}
    Value(const char* s) : v_(std::in_place_type<Text>, std::string_view(s)) {}
    Value(Number n) : v_(n) {}
    Value(Date d) : v_(d) {}
    Value(DateTime t) : v_(t) {}
    Value(bool b) : v_(b) {}
    Value(List l) : v_(std::move(l)) {}
    Value(int v) : v_(Number::integer(v)) {}
    Value(int64_t v) : v_(Number::integer(v)) {}
    Value(double v) : v_(Number::floating(v)) {}

    bool isNil() const { return std::holds_alternative<Nil>(v_); }
    bool isText() const { return std::holds_alternative<Text>(v_); }
    bool isNumber() const { return std::holds_alternative<Number>(v_); }
    bool isDate() const { return std::holds_alternative<Date>(v_); }
    bool isDateTime() const { return std::holds_alternative<DateTime>(v_); }
    bool isLogical() const { return std::holds_alternative<bool>(v_); }
    bool isList() const { return std::holds_alternative<List>(v_); }

    // The text's bytes, valid while the value lives and is not changed.
    std::string_view text() const { return std::get<Text>(v_).view(); }
    const Number& number() const { return std::get<Number>(v_); }
    Date date() const { return std::get<Date>(v_); }
    DateTime dateTime() const { return std::get<DateTime>(v_); }
    bool logical() const { return std::get<bool>(v_); }
    const List& list() const { return std::get<List>(v_); }
    List& list() { return std::get<List>(v_); }

    // Convenience: numeric value as double / int64 (0 when not a number).
    double toDouble() const { return isNumber() ? number().asDouble() : 0.0; }
    int64_t toInt() const {
        if (!isNumber()) return 0;
        const Number& n = number();
        return n.isInteger ? n.i : static_cast<int64_t>(n.d);
    }

    // One-letter kind as the xBase VALTYPE gives it: C N D T L U A.
    char kind() const;

    const Variant& variant() const { return v_; }
    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    Variant v_;
};

// Removes trailing blanks (spaces only), as the application trims field text.
std::string trimRight(std::string_view s);
std::string trimLeft(std::string_view s);
std::string trim(std::string_view s);
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);

}  // namespace pelorix
