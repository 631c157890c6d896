// The thin client layer over MariaDB Connector/C: a session record that owns
// the client connection and the current result, and routines that return the
// layer's status numbers (0 success, 100 no more rows, -1 error, -2 invalid
// state). Results are streamed (one row at a time from the server), so memory
// does not grow with the size of a result.
#pragma once

#include "base/value.h"
#include "sql/column_description.h"
#include "sql/connection.h"

#include "sql/mysql/mysql_library.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

struct MysqlCloser {
    void operator()(MYSQL* m) const noexcept { my().mysql_close(m); }
};
struct MysqlResultFreer {
    void operator()(MYSQL_RES* r) const noexcept { my().mysql_free_result(r); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;
using MysqlResult = std::unique_ptr<MYSQL_RES, MysqlResultFreer>;

struct MySqlSession {
    int errorCode = 0;     // client error number after the last call that looked at it
    ClientStatus status;   // the client's error after that call (code 0: none)
    int columnCount = 0;   // columns of the current result
    long long rowCursor = -2;  // -2 no statement/released, -1 executed, 0.. current row
    MysqlHandle client;
    MysqlResult result;
    MYSQL_ROW row = nullptr;             // current row (valid until the next fetch)
    unsigned long* lengths = nullptr;    // byte lengths of the current row's values
    bool ownWaits = false;  // the client waits for its socket through bulk_receive::waitForSocket
};

using MySqlSessionPtr = std::unique_ptr<MySqlSession>;

inline constexpr unsigned kMySqlDefaultPort = 3306;
inline constexpr int kMySqlConnectTimeout = 30;  // seconds
// The connect, read and write limit of the second connection that cancels a
// statement: the server it asks may be the one that stopped answering.
inline constexpr int kMySqlCancelTimeout = 10;  // seconds
// The connection character set of every session: code page 1252.
inline constexpr const char* kMySqlCharset = "latin1";
// The result character set when the backend converts text itself, and the
// most bytes it takes for a character (by which the server multiplies a
// text column's length).
inline constexpr const char* kMySqlUtf8Charset = "utf8mb4";
inline constexpr int kMySqlUtf8MaxBytes = 4;
// The character set number of binary values, which no character set converts.
inline constexpr unsigned kMySqlBinaryCharset = 63;

// Creates the session and connects over TCP (no socket, no client flags);
// its socket gets keepalive probing (socket_liveness.h). `ioTimeoutSeconds`
// bounds each read and write as well. Returns nullptr only when the client
// library cannot create a connection object; a refused connection leaves its
// error in the session.
MySqlSessionPtr MYSCONNECT(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& database, std::optional<long long> port = {},
                           std::optional<int> timeoutSeconds = {}, std::optional<int> ioTimeoutSeconds = {});
void MYSFINISH(MySqlSessionPtr& session);
// The one place that reads the client library's status: stores its error
// number, SQLSTATE and message in the session and returns the number (2006,
// "server has gone away", when there is no client).
int MYSCHECK(MySqlSession& s);
// Switches bulk receiving (bulk_receive.h) of the session's socket on or
// off; false when it cannot be had (then nothing changes).
bool MYSBULKREAD(MySqlSession& s, bool on);
// Sends the statement (up to its first zero byte) and opens its result for
// streaming; returns the result handle (nullptr when there is none).
MYSQL_RES* MYSEXEC(MySqlSession& s, std::string_view statement);
// 0 no error; -1 for the connection-level errors 1046, 2000, 2006, 2013,
// 2014; otherwise the client error number.
int MYSRESULTSTATUS(MySqlSession& s);
int MYSSTATUS(MySqlSession& s);
// 0 a row is current, 100 no more rows, -2 error or no statement.
int MYSFETCH(MySqlSession& s);
// Converts the current row into `row` (sized by the caller to fields.size()).
// Returns 0, or -2 (row left untouched) when a client error is pending or no
// statement is open.
int MYSLINEPROCESSED(MySqlSession& s, int bufferSize, const ColumnList& fields, bool queryOnly, int systemId,
                     bool translate, List& row);
// The column descriptions of the current result; per column, whether its
// type has no mapping of its own, into `unmapped` when given, and whether
// its values are characters (not binary: the session's result character
// set applies to them), into `characters` when given.
ColumnList MYSQUERYATTR(MySqlSession& s, std::vector<bool>* unmapped = nullptr,
                        std::vector<bool>* characters = nullptr);
int MYSCOLS(MySqlSession& s);
unsigned long MYSVERS(MySqlSession& s);
// The message of the status last read (empty when there was no error).
std::string MYSERRMSG(MySqlSession& s);
std::string MYSRESSTATUS(MySqlSession& s);
void MYSCLEAR(MySqlSession& s);
int MYSCOMMIT(MySqlSession& s);
int MYSROLLBACK(MySqlSession& s);
unsigned long MYSGETCONNID(MySqlSession& s);
int MYSKILLCONNID(MySqlSession& s, unsigned long id);
// A round trip to the server: 0 when it answered, else -1 (error read).
int MYSPING(MySqlSession& s);
// The session's socket, -1 (the invalid socket) when it has none.
my_socket MYSSOCKET(MySqlSession& s);
// Stops the statement running in connection `id` from a connection of its
// own (KILL QUERY), every step bounded by kMySqlCancelTimeout; 0 when the
// server took the order.
int MYSKILLQUERY(const std::string& host, const std::string& user, const std::string& password,
                 std::optional<long long> port, unsigned long id);

}  // namespace pelorix
