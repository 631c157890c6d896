/*
 * Turns lists of values into text lines, masks passwords in them and appends them to log files.
 * Both writers mask the finished text first and then pass it to appendToFile, where the thread's
 * heldBy pointer decides between writing at once and queuing in a hold. Queued text is therefore
 * already masked, and writing a hold out sends it straight to the files. Failures to open or write
 * are swallowed, so logging does not disturb its caller.
 */
#include "sql/log_file.h"

#include "base/day_number.h"
#include "base/file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

namespace pelorix {

namespace {

std::string dateText(int32_t day) {
    if (day < kFirstValidDay) return "  /  /  ";
    CalendarDate c = calendarFromDay(day);
    // The remainder keeps the sign of the year in C++, so 100 is added before the second one: 2024
    // gives 24, and -5 gives 95 instead of -5.
    return fmt::format("{:02}/{:02}/{:02}", c.month, c.day, ((c.year % 100) + 100) % 100);
}

std::string numberText(const Number& n) {
    if (n.isInteger) return std::to_string(n.i);
    // A fixed number of decimals keeps trailing zeros: 2.5 with two decimals is written 2.50.
    // Without decimals, the next line uses the shortest form that reads back as the same double.
    if (n.decimals > 0) return fmt::format("{:.{}f}", n.d, n.decimals);
    return fmt::format("{}", n.d);
}

std::string itemText(const Value& v) {
    switch (v.kind()) {
        case 'C': return trim(v.text());
        case 'N': return numberText(v.number());
        case 'D': return dateText(v.date().day);
        case 'T': {
            DateTime t = v.dateTime();
            // Fractions of a second are dropped: 45296789 ms is 45296 s, written 12:34:56.
            int s = t.millis / 1000;
            return fmt::format("{} {:02}:{:02}:{:02}", dateText(t.day), s / 3600, s / 60 % 60, s % 60);
        }
        case 'L': return v.logical() ? ".T." : ".F.";
        case 'A': return "{Array}";
        default: return "NIL";
    }
}

// Folds only ASCII letters, so the match does not depend on the locale and other bytes must be
// identical.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Masks the quoted literal that starts at or after `from` (blanks allowed
// before it); returns the position after it, or npos when none follows.
size_t maskQuoted(std::string& s, size_t from) {
    size_t p = from;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n')) ++p;
    if (p >= s.size() || (s[p] != '\'' && s[p] != '"')) return std::string::npos;
    char q = s[p];
    size_t e = p + 1;
    while (e < s.size()) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // literal; a doubled quote is skipped below for the same reason.
        if (s[e] == '\\' && e + 1 < s.size()) { e += 2; continue; }
        if (s[e] == q) {
            if (e + 1 < s.size() && s[e + 1] == q) { e += 2; continue; }
            break;
        }
        ++e;
    }
    size_t end = e < s.size() ? e : s.size();
    s.replace(p + 1, end - (p + 1), "****");
    // Counts the opening quote, four asterisks and the closing quote. Callers set i one lower
    // because their loop adds it again, so scanning resumes just after the literal.
    return p + 1 + 4 + 1;
}

// One pointer per thread and not owned: the hold must outlive the Use that installed it.
thread_local LogHold* heldBy = nullptr;

void writeToFile(std::string_view fileName, std::string_view bytes) {
    std::string path;
    try {
        path = resolvePath(fileName).string();
    } catch (const std::exception&) {
        path = std::string(fileName);
    }
    // With O_APPEND each write goes to the current end of the file, so processes sharing a log do
    // not overwrite each other.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;  // the line is lost, as documented
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        // An interrupted write is repeated and a short one continues from where it stopped; other
        // errors drop the rest.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        p += w;
        left -= static_cast<size_t>(w);
    }
    ::close(fd);
}

void appendToFile(std::string_view fileName, std::string_view bytes) {
    if (heldBy != nullptr) heldBy->hold(fileName, std::string(bytes));
    else writeToFile(fileName, bytes);
}

}  // namespace

LogHold* LogHold::current() { return heldBy; }

// Remembers the hold before it, so nested uses must end in reverse order on the thread that began
// them.
LogHold::Use::Use(LogHold* hold) : previous_(heldBy) { heldBy = hold; }

LogHold::Use::~Use() { heldBy = previous_; }

void LogHold::hold(std::string_view fileName, std::string bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(std::string(fileName), std::move(bytes));
}

void LogHold::writeOut() {
    std::vector<std::pair<std::string, std::string>> lines;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The lines are taken under the lock but written after it is released, so another thread
        // can go on holding lines during slow file writes; those wait for the next call.
        lines.swap(lines_);
    }
    // Goes past appendToFile, which would put the lines back into a hold if one is in use on this
    // thread.
    for (const auto& [file, bytes] : lines) writeToFile(file, bytes);
}

std::string maskSecrets(std::string_view text) {
    std::string s(text);
    // A value that runs to the end of the text stops before the line's own
    // end (the last item's tab and CR LF): the line stays a line.
    size_t lineEnd = 0;
    while (lineEnd < s.size() && std::string_view("\t\r\n").find(s[s.size() - 1 - lineEnd]) != std::string_view::npos)
        ++lineEnd;
    // PWD=value in connection strings.
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (!ieq(std::string_view(s).substr(i, 3), "PWD")) continue;
        // The key must start a word: MYPWD= is left alone.
        if (i > 0 && isWordChar(s[i - 1])) continue;
        size_t k = i + 3;
        while (k < s.size() && s[k] == ' ') ++k;
        if (k >= s.size() || s[k] != '=') continue;
        size_t v = k + 1;
        size_t e = std::string::npos;
        if (v < s.size() && s[v] == '{') {
            // A braced value runs to the brace that is not doubled.
            e = v + 1;
            while (e < s.size() && !(s[e] == '}' && (e + 1 >= s.size() || s[e + 1] != '}'))) e += s[e] == '}' ? 2 : 1;
            e = std::min(e + 1, s.size() - lineEnd);
        } else {
            e = s.find(';', v);
            if (e == std::string::npos) e = s.size() - lineEnd;
        }
        if (e < v) e = v;
        s.replace(v, e - v, "****");
        // Leaves i on the last asterisk. For PWD=abc; the mask fills positions 4 to 7 and the scan
        // resumes at the semicolon.
        i = v + 3;
    }
    // IDENTIFIED BY 'x' and PASSWORD('x') in statements.
    static constexpr std::string_view kIdentified = "IDENTIFIED";
    for (size_t i = 0; i + kIdentified.size() <= s.size(); ++i) {
        if (!ieq(std::string_view(s).substr(i, kIdentified.size()), kIdentified)) continue;
        if (i > 0 && isWordChar(s[i - 1])) continue;
        size_t p = i + kIdentified.size();
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n')) ++p;
        if (p + 2 > s.size() || !ieq(std::string_view(s).substr(p, 2), "BY")) continue;
        size_t after = maskQuoted(s, p + 2);
        if (after != std::string::npos) i = after - 1;
    }
    static constexpr std::string_view kPassword = "PASSWORD";
    for (size_t i = 0; i + kPassword.size() <= s.size(); ++i) {
        if (!ieq(std::string_view(s).substr(i, kPassword.size()), kPassword)) continue;
        if (i > 0 && isWordChar(s[i - 1])) continue;
        size_t p = i + kPassword.size();
        while (p < s.size() && s[p] == ' ') ++p;
        if (p >= s.size() || s[p] != '(') continue;
        size_t after = maskQuoted(s, p + 1);
        if (after != std::string::npos) i = after - 1;
    }
    return s;
}

std::string formatLogLine(const std::vector<Value>& items, bool dated, int32_t day, int32_t millis) {
    std::string line;
    if (dated) {
        int s = millis / 1000;
        line = fmt::format("{} {:02}:{:02}:{:02}: ", dateText(day), s / 3600, s / 60 % 60, s % 60);
    }
    for (const Value& v : items) {
        // A Nil in the middle also drops the items after it.
        if (v.isNil()) break;
        line += itemText(v);
        line += '\t';
    }
    // Blank leading items vanish with their tabs: an undated line of an empty text and x becomes
    // x, tab, CR LF.
    size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t' || line[b] == '\r' || line[b] == '\n')) ++b;
    line.erase(0, b);
    line += "\r\n";
    return line;
}

void SR_LOGFILE(std::string_view fileName, const std::vector<Value>& items, bool dated) {
    int32_t day = 0, millis = 0;
    if (dated) nowLocal(day, millis);
    // Masking needs the assembled line, since a key and its value may stand in different items.
    appendToFile(fileName, maskSecrets(formatLogLine(items, dated, day, millis)));
}

void SR_MSGLOGFILE(const std::vector<Value>& items) { SR_LOGFILE(kSqlErrorLog, items, true); }

void SR_CLIENTLOG(std::string_view fileName, std::string_view text) {
    appendToFile(fileName, maskSecrets(text));
}

}  // namespace pelorix
