// Shared pieces of the SQL tests: the test server's settings (from the
// environment that scripts/with-servers.sh sets), a private database per
// test, an independent admin session over Connector/C, and a fixture that
// runs each test in its own temporary working directory (the logs are
// written to the current directory).
#pragma once

#include "sql/connection.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqltest {

struct ServerEnv {
    std::string host, port, user, password, database, roUser, roPassword;
    // The test server of one kind, from PELORIX_<KIND>_HOST, _PORT, _USER,
    // _PASSWORD, _DATABASE, _RO_USER and _RO_PASSWORD; nullopt when its host
    // is not set.
    static std::optional<ServerEnv> of(const std::string& kind, const char* defaultPort);
    // The MySQL test server.
    static std::optional<ServerEnv> get() { return of("MYSQL", "3306"); }
};

// "<key>={host};UID={user};PWD={pw};DTB={db};PRT={port}" as the application
// builds it; the key names the kind ("MySQL", "PGS").
std::string connString(const ServerEnv& env, const std::string& db, const std::string& user,
                       const std::string& password, const char* key = "MySQL");

// SR_ADDCONNECTION under a lock shared by all test processes: connections to
// the same fresh database would otherwise race in creating its management
// tables (one drops what the other just made).
int addConnection(int typeCode, const std::string& connString);

// Unique, lower-case name with the given prefix (process id and a counter).
std::string uniqueName(const std::string& prefix);

// A session of the test user over Connector/C, independent of the code under test.
class AdminSession {
public:
    AdminSession(const ServerEnv& env, const std::string& db = "");
    ~AdminSession();
    AdminSession(const AdminSession&) = delete;
    AdminSession& operator=(const AdminSession&) = delete;
    void exec(const std::string& sql);
    // Rows of a query; NULL comes back as "<NULL>".
    std::vector<std::vector<std::string>> query(const std::string& sql);
    unsigned long threadId();

private:
    MYSQL* m_ = nullptr;
};

// A database of its own, dropped again at the end (after ending every
// connection and closing every table).
class ScopedDatabase {
public:
    explicit ScopedDatabase(const ServerEnv& env);
    ~ScopedDatabase();
    const std::string& name() const { return name_; }

private:
    ServerEnv env_;
    std::string name_;
};

std::string readFile(const std::filesystem::path& p);

// Runs the test inside a fresh temporary directory and ends every connection
// and table afterwards.
class SqlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Skips the test when no server is configured.
    bool needServer();
    // A MySQL connection (type 3) of the test user to `db` (default: the test
    // database), registered and active; nullptr (after a failure) when refused.
    pelorix::SR_CONNECTION* connect(const std::string& db = "");
    std::optional<ServerEnv> env_;
    std::filesystem::path dir_;
    std::filesystem::path oldCwd_;
};

// Skips with a message when no server is configured.
#define REQUIRE_SERVER()                                                                   \
    do {                                                                                   \
        if (!needServer()) GTEST_SKIP() << "PELORIX_MYSQL_HOST not set: no test server"; \
    } while (0)

}  // namespace sqltest
