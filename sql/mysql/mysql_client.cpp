#include "sql/mysql/mysql_client.h"

#include "sql/bulk_receive.h"
#include "sql/socket_liveness.h"
#include "sql/mysql/mysql_columns.h"
#include "sql/mysql/mysql_library.h"

#include <cstring>

namespace pelorix {

#ifdef __linux__
namespace {
// The client's wait for its socket, in the form the client library calls.
int clientWait(my_socket fd, my_bool forReading, int timeoutMs) {
    return bulk_receive::waitForSocket(fd, forReading != 0, timeoutMs);
}
}  // namespace
#endif

MySqlSessionPtr MYSCONNECT(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& database, std::optional<long long> port,
                           std::optional<int> timeoutSeconds, std::optional<int> ioTimeoutSeconds) {
    auto s = std::make_unique<MySqlSession>();
    std::string why;
    if (!loadMySqlLibrary(why)) {
        // Reported as a refused connection, with the system's reason.
        s->status = {2000, "HY000", "the MariaDB client library cannot be loaded: " + why};
        s->errorCode = s->status.code;
        return s;
    }
    s->client.reset(my().mysql_init(nullptr));
    if (!s->client) return nullptr;
    s->rowCursor = -2;
    unsigned int timeout = static_cast<unsigned int>(timeoutSeconds.value_or(kMySqlConnectTimeout));
    my().mysql_options(s->client.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (ioTimeoutSeconds) {
        const unsigned int io = static_cast<unsigned int>(*ioTimeoutSeconds);
        my().mysql_options(s->client.get(), MYSQL_OPT_READ_TIMEOUT, &io);
        my().mysql_options(s->client.get(), MYSQL_OPT_WRITE_TIMEOUT, &io);
    }
    // Text arrives in the table files' code page (Windows 1252, which MySQL
    // calls latin1), whatever the client library's default: a field of n
    // characters is n bytes, and characters the code page lacks come as "?".
    my().mysql_options(s->client.get(), MYSQL_SET_CHARSET_NAME, kMySqlCharset);
#ifdef __linux__
    // The client waits for its socket through our wait, which can take a
    // streamed result in bulk (MYSBULKREAD).
    s->ownWaits = my().mysql_options(s->client.get(), MARIADB_OPT_IO_WAIT,
                                     reinterpret_cast<const void*>(&clientWait)) == 0;
#endif
    // No port, or one no TCP port can have: the default port.
    const unsigned int p =
        port && *port >= 0 && *port <= 65535 ? static_cast<unsigned int>(*port) : kMySqlDefaultPort;
    if (my().mysql_real_connect(s->client.get(), host.c_str(), user.c_str(), password.c_str(), database.c_str(), p,
                           nullptr, 0) == nullptr) {
        MYSCHECK(*s);
    } else if (const my_socket fd = MYSSOCKET(*s); fd != static_cast<my_socket>(MARIADB_INVALID_SOCKET)) {
        // Connector/C has no keepalive setting of its own.
        socket_liveness::keepAlive(fd);
    }
    return s;
}

int MYSCHECK(MySqlSession& s) {
    if (!s.client) {
        // A client that was never made keeps the reason it was not made.
        if (s.status.code == 0) s.status = {2006, "HY000", "MySQL server has gone away"};
    } else if (const unsigned e = my().mysql_errno(s.client.get()); e != 0) {
        s.status = {static_cast<int>(e), my().mysql_sqlstate(s.client.get()), my().mysql_error(s.client.get())};
    } else if (s.status.code != 0) {
        s.status = {};  // checked before every fetch: a clear status stays as it is
    }
    s.errorCode = s.status.code;
    return s.errorCode;
}

void MYSFINISH(MySqlSessionPtr& session) {
    if (!session) return;
    session->row = nullptr;
    session->lengths = nullptr;
    session->result.reset();
    session->client.reset();
    session.reset();
}

bool MYSBULKREAD(MySqlSession& s, bool on) {
    // Only where our wait is the client's: its own would sleep until the
    // bulk amount came, which at the end of a result is never. Through TLS
    // the client reads the socket without waiting for it first.
    if (!s.client || !s.ownWaits || my().mysql_get_ssl_cipher(s.client.get()) != nullptr) return false;
    const my_socket fd = my().mysql_get_socket(s.client.get());
    return fd != static_cast<my_socket>(MARIADB_INVALID_SOCKET) && bulk_receive::setBulk(fd, on);
}

MYSQL_RES* MYSEXEC(MySqlSession& s, std::string_view statement) {
    s.row = nullptr;
    s.lengths = nullptr;
    s.columnCount = 0;
    s.rowCursor = -1;
    const size_t len = std::min(statement.size(), statement.find('\0'));
    if (my().mysql_real_query(s.client.get(), statement.data(), static_cast<unsigned long>(len)) != 0) {
        MYSCHECK(s);
        return nullptr;
    }
    if (my().mysql_field_count(s.client.get()) > 0) {
        s.result.reset(my().mysql_use_result(s.client.get()));
        if (s.result) s.columnCount = static_cast<int>(my().mysql_num_fields(s.result.get()));
    }
    MYSCHECK(s);
    return s.result.get();
}

int MYSRESULTSTATUS(MySqlSession& s) {
    switch (MYSCHECK(s)) {
        case 0: return 0;
        case 1046:
        case 2000:
        case 2006:
        case 2013:
        case 2014: return -1;
        default: return s.errorCode;
    }
}

int MYSSTATUS(MySqlSession& s) {
    return MYSCHECK(s) == 0 ? 0 : -1;
}

int MYSFETCH(MySqlSession& s) {
    // A row still current was fetched by the last call on the client (every
    // other call clears it or, failing, records its error): the status is
    // the clear one that fetch left. Else the client is asked first.
    const bool afterRow = s.row != nullptr && s.errorCode == 0 && s.rowCursor >= 0;
    if (!afterRow && (MYSCHECK(s) != 0 || s.rowCursor < -1)) return -2;
    if (!s.result) {
        s.row = nullptr;
        return 100;
    }
    s.row = my().mysql_fetch_row(s.result.get());
    if (s.row == nullptr) {
        s.lengths = nullptr;
        return MYSCHECK(s) != 0 ? -2 : 100;
    }
    s.lengths = my().mysql_fetch_lengths(s.result.get());
    ++s.rowCursor;
    return 0;
}

int MYSLINEPROCESSED(MySqlSession& s, int /*bufferSize*/, const ColumnList& fields, bool /*queryOnly*/,
                     int /*systemId*/, bool /*translate*/, List& row) {
    if (MYSCHECK(s) != 0 || s.rowCursor < -1) return -2;
    if (row.size() < fields.size()) row.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const ColumnDescription& d = fields[i];
        const char* p = nullptr;
        unsigned long n = 0;
        // Without a current row (before the first fetch, after the last) values are empty.
        if (s.row != nullptr && d.Position >= 1 && d.Position <= s.columnCount) {
            p = s.row[d.Position - 1];
            n = p != nullptr ? s.lengths[d.Position - 1] : 0;
        }
        bool coerced = false;
        convertMySqlValue(p, n, d, row[i], coerced);
    }
    return 0;
}

ColumnList MYSQUERYATTR(MySqlSession& s, std::vector<bool>* unmapped, std::vector<bool>* characters) {
    ColumnList out;
    if (unmapped != nullptr) unmapped->clear();
    if (characters != nullptr) characters->clear();
    if (!s.result) return out;
    const unsigned n = my().mysql_num_fields(s.result.get());
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        bool noMapping = false;
        const MYSQL_FIELD& f = *my().mysql_fetch_field_direct(s.result.get(), i);
        out.push_back(describeMySqlField(f, &noMapping));
        if (unmapped != nullptr) unmapped->push_back(noMapping);
        if (characters != nullptr) characters->push_back(f.charsetnr != kMySqlBinaryCharset);
    }
    return out;
}

int MYSCOLS(MySqlSession& s) { return s.columnCount; }

unsigned long MYSVERS(MySqlSession& s) { return my().mysql_get_server_version(s.client.get()); }

std::string MYSERRMSG(MySqlSession& s) { return s.status.message; }

std::string MYSRESSTATUS(MySqlSession& s) { return MYSERRMSG(s); }

void MYSCLEAR(MySqlSession& s) {
    // Releasing a streamed result reads what the server still sends of it.
    s.row = nullptr;
    s.lengths = nullptr;
    s.result.reset();
    s.rowCursor = -2;
}

int MYSCOMMIT(MySqlSession& s) {
    if (my().mysql_commit(s.client.get()) == 0) return 0;
    MYSCHECK(s);
    return -1;
}

int MYSROLLBACK(MySqlSession& s) {
    if (my().mysql_rollback(s.client.get()) == 0) return 0;
    MYSCHECK(s);
    return -1;
}

unsigned long MYSGETCONNID(MySqlSession& s) { return my().mysql_thread_id(s.client.get()); }

int MYSKILLCONNID(MySqlSession& s, unsigned long id) {
    const int rc = my().mysql_kill(s.client.get(), id);
    if (rc != 0) MYSCHECK(s);  // recorded now: a fetch right after a row asks the client nothing
    return rc;
}

int MYSPING(MySqlSession& s) {
    if (s.client && my().mysql_ping(s.client.get()) == 0) return 0;
    MYSCHECK(s);
    return -1;
}

my_socket MYSSOCKET(MySqlSession& s) {
    return s.client ? my().mysql_get_socket(s.client.get()) : static_cast<my_socket>(MARIADB_INVALID_SOCKET);
}

int MYSKILLQUERY(const std::string& host, const std::string& user, const std::string& password,
                 std::optional<long long> port, unsigned long id) {
    MySqlSessionPtr k = MYSCONNECT(host, user, password, "", port, kMySqlCancelTimeout, kMySqlCancelTimeout);
    if (!k || MYSSTATUS(*k) != 0) return -1;
    const std::string statement = "KILL QUERY " + std::to_string(id);
    const int rc = my().mysql_real_query(k->client.get(), statement.data(), statement.size()) == 0 ? 0 : -1;
    MYSFINISH(k);
    return rc;
}

}  // namespace pelorix
