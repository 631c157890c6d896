// Shared pieces of the PostgreSQL tests: the test server's settings (from
// the environment that scripts/with-servers.sh sets), an independent session
// over libpq, a private database per test, and a fixture that runs each test
// in its own temporary working directory.
#pragma once

#include "sql/connection.h"
#include "sql_test_support.h"

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

namespace sqltest {

// The PostgreSQL test server (PELORIX_PGSQL_...); nullopt when its host is not set.
using PgEnv = ServerEnv;
inline std::optional<PgEnv> pgEnv() { return ServerEnv::of("PGSQL", "5432"); }

// "PGS={host};UID={user};PWD={pw};DTB={db};PRT={port}" as the application builds it.
inline std::string pgConnString(const PgEnv& env, const std::string& db, const std::string& user,
                                const std::string& password) {
    return connString(env, db, user, password, "PGS");
}

// A session over libpq, independent of the code under test; as the test
// user, or as another user when given.
class PgAdmin {
public:
    explicit PgAdmin(const PgEnv& env, const std::string& db = "", const std::string& user = "",
                     const std::string& password = "");
    ~PgAdmin();
    PgAdmin(const PgAdmin&) = delete;
    PgAdmin& operator=(const PgAdmin&) = delete;
    void exec(const std::string& sql);
    // Rows of a query; NULL comes back as "<NULL>".
    std::vector<std::vector<std::string>> query(const std::string& sql);

private:
    PGconn* c_ = nullptr;
};

// A database of its own, owned by the test user, dropped again at the end
// (after ending every connection and closing every table).
class PgDatabase {
public:
    explicit PgDatabase(const PgEnv& env, const std::string& name = "", const std::string& encoding = "UTF8");
    ~PgDatabase();
    const std::string& name() const { return name_; }

private:
    PgEnv env_;
    std::string name_;
};

class PgsTest : public SqlTest {
protected:
    void SetUp() override;
    bool needPg() const { return pg_.has_value(); }
    // A PostgreSQL connection (type 4) of the test user to `db`, registered
    // and active; nullptr (after a failure) when refused.
    pelorix::SR_CONNECTION* connectPg(const std::string& db);
    std::optional<PgEnv> pg_;
};

#define REQUIRE_PG()                                                                     \
    do {                                                                                 \
        if (!needPg()) GTEST_SKIP() << "PELORIX_PGSQL_HOST not set: no PostgreSQL server"; \
    } while (0)

// Runs a command through the shell and returns what it printed (stdout and stderr).
std::string runCommand(const std::string& command);

}  // namespace sqltest
