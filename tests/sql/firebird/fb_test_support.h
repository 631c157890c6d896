// Shared pieces of the Firebird tests: the test server's settings (from the
// environment that scripts/servers.sh prints), a database of its own per test
// created over TCP by the test user, an independent session over fbclient for
// setting up and checking data, the independent DBF reader, and a fixture that
// runs each test in its own temporary working directory.
#pragma once

#include "sql/connection.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fbtest {

struct FbEnv {
    std::string host;        // "127.0.0.1/port", as a profile's host may carry it
    std::string user, password, roUser, roPassword, sysdbaPassword;
    std::string dir;         // server-side folder where tests create databases
    std::string database;    // attach text of the shared test database
    // nullopt when PELORIX_FIREBIRD_HOST is not set.
    static std::optional<FbEnv> get();
    // "host/port:path".
    std::string attachText(const std::string& path) const { return host + ":" + path; }
};

// "FIREBIRD=host:path;UID=user;PWD=pw;charset=cs" as the application builds it.
std::string connString(const std::string& hostAndPath, const std::string& user, const std::string& password,
                       const std::optional<std::string>& charset = std::string("ISO8859_1"));

// A session of its own over fbclient, independent of the code under test.
class FbAdmin {
public:
    FbAdmin(const std::string& attachText, const std::string& user, const std::string& password,
            const std::string& charset = "UTF8");
    ~FbAdmin();
    FbAdmin(const FbAdmin&) = delete;
    FbAdmin& operator=(const FbAdmin&) = delete;
    // Runs a statement and commits.
    void exec(const std::string& sql);
    // First column of every row, as text (NULL as "<NULL>"); only text and
    // integer columns.
    std::vector<std::string> column(const std::string& sql);

private:
    void check(const char* what);
    isc_db_handle db_ = 0;
    ISC_STATUS_ARRAY st_{};
};

// A database of its own (owned by the test user), dropped at the end.
class ScopedFbDatabase {
public:
    explicit ScopedFbDatabase(const FbEnv& env, const std::string& charset = "UTF8");
    ~ScopedFbDatabase();
    const std::string& path() const { return path_; }
    std::string attachText() const { return env_.attachText(path_); }

private:
    FbEnv env_;
    std::string path_;
};

std::string readFile(const std::filesystem::path& p);
// Runs python3 with `script`, passing `arg`; stdout and stderr together.
std::string runPython(const std::string& script, const std::string& arg);
// Number of lines of `text` that contain `part`.
int countLines(const std::string& text, const std::string& part);

class FbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    bool needServer() const { return env_.has_value(); }
    // A Firebird connection (type 6) registered and active; nullptr when refused.
    pelorix::SR_CONNECTION* connect(const std::string& attachText, const std::string& charset = "ISO8859_1");
    std::optional<FbEnv> env_;
    std::filesystem::path dir_;
    std::filesystem::path oldCwd_;
};

#define REQUIRE_FIREBIRD()                                                                          \
    do {                                                                                            \
        if (!needServer()) GTEST_SKIP() << "PELORIX_FIREBIRD_HOST not set: no Firebird test server"; \
    } while (0)

}  // namespace fbtest
