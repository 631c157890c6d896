// The test server's settings and an independent session for preparing test
// databases, for the application tests that run against the real MariaDB
// server the test command starts (scripts/with-servers.sh).
#pragma once

#include "app_test_support.h"
#include "sql/registry.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace pelorix::testing {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline bool haveServer() { return !env("PELORIX_MYSQL_HOST").empty(); }

class Admin {
public:
    explicit Admin(const std::string& db) {
        m_ = mysql_init(nullptr);
        const unsigned port = static_cast<unsigned>(std::stoul(env("PELORIX_MYSQL_PORT")));
        if (!mysql_real_connect(m_, env("PELORIX_MYSQL_HOST").c_str(), env("PELORIX_MYSQL_USER").c_str(),
                                env("PELORIX_MYSQL_PASSWORD").c_str(), db.empty() ? nullptr : db.c_str(), port,
                                nullptr, 0))
            ADD_FAILURE() << mysql_error(m_);
    }
    ~Admin() { mysql_close(m_); }
    Admin(const Admin&) = delete;
    Admin& operator=(const Admin&) = delete;
    void exec(const std::string& sql) {
        if (mysql_query(m_, sql.c_str()) != 0) ADD_FAILURE() << sql << ": " << mysql_error(m_);
    }
    // Number of rows a query returns (-1 when it failed).
    long long rows(const std::string& sql) {
        if (mysql_query(m_, sql.c_str()) != 0) return -1;
        MYSQL_RES* r = mysql_store_result(m_);
        if (r == nullptr) return -1;
        const long long n = static_cast<long long>(mysql_num_rows(r));
        mysql_free_result(r);
        return n;
    }

private:
    MYSQL* m_;
};

// A test in its own directory with a database of its own on the test server
// (named `prefix` + the process id), dropped again afterwards; skipped when
// no server is configured.
class ServerDatabaseTest : public AppDirTest {
protected:
    explicit ServerDatabaseTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        if (!haveServer()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
        AppDirTest::SetUp();
        db_ = prefix_ + std::to_string(::getpid());
        Admin a("");
        a.exec("DROP DATABASE IF EXISTS " + db_);
        a.exec("CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4");
    }
    void TearDown() override {
        if (db_.empty()) return;
        SR_END();
        AppDirTest::TearDown();
        Admin("").exec("DROP DATABASE IF EXISTS " + db_);
    }
    std::string prefix_;
    std::string db_;
};

}  // namespace pelorix::testing
