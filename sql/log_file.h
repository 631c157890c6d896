// The plain-text logs of the SQL access layer. Every line is appended with one
// open-seek-write-close, in the current working directory, so that lines of
// several runs and processes follow each other in the order written. Writing a
// log never fails loudly: a line that cannot be written is lost.
//
// Every line passes through maskSecrets() first, so a password given in a
// connection string (PWD=...) or in a statement (IDENTIFIED BY '...') never
// reaches a file.
#pragma once

#include "base/value.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorix {

inline constexpr const char* kSqlErrorLog = "sqlerror.log";
inline constexpr const char* kMySqlLog = "mysql.log";
inline constexpr const char* kStatementTraceLog = "sqltrace.log";

// Appends one line: with `dated`, "mm/dd/yy hh:mm:ss: " first; then each item
// as text followed by a tab; then CR LF. The items end at the first Nil.
// Texts and numbers are trimmed of blanks, dates written as mm/dd/yy,
// logicals as .T./.F., lists as {Array}.
void SR_LOGFILE(std::string_view fileName, const std::vector<Value>& items, bool dated = true);

// A dated line with the given items in "sqlerror.log".
void SR_MSGLOGFILE(const std::vector<Value>& items);

// The client layers' writer: appends `text` as it is (no date, no line end
// added) to `fileName`.
void SR_CLIENTLOG(std::string_view fileName, std::string_view text);

// The line as SR_LOGFILE writes it (without writing); `now` fixes the date
// and time (day number, milliseconds since midnight).
std::string formatLogLine(const std::vector<Value>& items, bool dated, int32_t day, int32_t millis);

// Lines held back instead of appended: while a LogHold is in use on a thread
// (Use), every line that thread appends to any log goes into the hold, in
// order, and reaches its file only when the hold is written out. Tables
// exported side by side each write under a hold of their own, and the holds
// are written out in table order, so that the lines of one table stay
// together in the logs as in a run of one table after another.
class LogHold {
public:
    LogHold() = default;
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;

    // Appends the held lines to their files, in the order held, and empties the hold.
    void writeOut();
    // The hold in use on the calling thread; nullptr when lines go straight to their files.
    static LogHold* current();

    // Puts a hold in use on the calling thread for its lifetime (nullptr:
    // none), then the one before it again. A thread that works for a held
    // thread (a watch that logs) uses the same hold.
    class Use {
    public:
        explicit Use(LogHold* hold);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        LogHold* previous_;
    };

    void hold(std::string_view fileName, std::string bytes);

private:
    std::mutex mutex_;  // a watch thread may hold a line while its table's thread does
    std::vector<std::pair<std::string, std::string>> lines_;  // file name, bytes
};

// Replaces secrets by "****": the value of a PWD key of a connection string
// (up to the next ";", or a braced value "{...}" whole, "}}" inside it), and the quoted text after IDENTIFIED BY or inside
// PASSWORD( ... ) of a statement. Keys match without regard to case.
std::string maskSecrets(std::string_view text);

}  // namespace pelorix
