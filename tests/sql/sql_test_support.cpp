/*
 * Gives SQL tests their server settings, connections, throwaway databases and a private working
 * directory. Settings come from environment variables through ServerEnv; connString turns them
 * into the text that addConnection registers, while AdminSession uses the same settings to reach
 * the server directly. ScopedDatabase creates and drops its database through such admin sessions,
 * and ends the registered connections before the drop. SqlTest wraps a test: SetUp moves into a
 * temporary directory, connect opens a registered connection, and TearDown closes tables and
 * connections before leaving and deleting the directory.
 */
#include "sql_test_support.h"

#include "sql/connection_string.h"
#include "sql/registry.h"
#include "table/table_ops.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sqltest {

namespace {
// The default applies only when the variable is unset; one that is set but empty comes back as an
// empty string.
std::string envOr(const char* name, const char* def) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string(def);
}
}  // namespace

// The host decides whether a server counts as configured, and here an empty value is the same as
// an unset one. The other settings fall back one by one, so kind "MYSQL" with just
// PELORIX_MYSQL_HOST set gives the port passed as defaultPort.
std::optional<ServerEnv> ServerEnv::of(const std::string& kind, const char* defaultPort) {
    const std::string prefix = "PELORIX_" + kind + "_";
    const char* host = std::getenv((prefix + "HOST").c_str());
    if (host == nullptr || *host == '\0') return std::nullopt;
    auto var = [&](const char* name, const char* def) { return envOr((prefix + name).c_str(), def); };
    ServerEnv e;
    e.host = host;
    e.port = var("PORT", defaultPort);
    e.user = var("USER", "dbfx");
    e.password = var("PASSWORD", "");
    e.database = var("DATABASE", "dbfxtest");
    e.roUser = var("RO_USER", "dbfxro");
    e.roPassword = var("RO_PASSWORD", "");
    return e;
}

std::string connString(const ServerEnv& env, const std::string& db, const std::string& user,
                       const std::string& password, const char* key) {
    using pelorix::connectionItem;
    return connectionItem(key, env.host) + ";" + connectionItem("UID", user) + ";" + connectionItem("PWD", password) +
           ";" + connectionItem("DTB", db) + ";" + connectionItem("PRT", env.port);
}

int addConnection(int typeCode, const std::string& connString) {
    // O_CLOEXEC keeps the descriptor, and the lock tied to it, out of programs started by the
    // test. If the file can't be opened, the connection is made without the lock.
    int fd = ::open("/tmp/pelorix-sqltest-connect.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    int h = pelorix::SR_ADDCONNECTION(typeCode, connString);
    // Closing the descriptor releases the lock; the file itself stays for the next process.
    if (fd >= 0) ::close(fd);
    return h;
}

// The process id separates parallel processes, the counter separates calls within one, and the
// salt makes a clash unlikely when a later run gets the same process id. Prefix "dbfxt" in process
// 4321 with salt 77 gives "dbfxt_4321_77_1" on the first call.
std::string uniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device{}() % 100000;
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(salt) + "_" + std::to_string(++counter);
}

AdminSession::AdminSession(const ServerEnv& env, const std::string& db) {
    m_ = mysql_init(nullptr);
    if (m_ == nullptr) throw std::runtime_error("mysql_init failed");
    // An empty db connects without a default database, which ScopedDatabase relies on because its
    // database doesn't exist yet.
    if (mysql_real_connect(m_, env.host.c_str(), env.user.c_str(), env.password.c_str(),
                           db.empty() ? nullptr : db.c_str(), static_cast<unsigned>(std::stoul(env.port)), nullptr,
                           0) == nullptr) {
        // The message is copied before the close because it lives in the handle. The close has to
        // happen here: a constructor that throws gets no destructor call.
        std::string why = mysql_error(m_);
        mysql_close(m_);
        throw std::runtime_error("admin connect failed: " + why);
    }
}

AdminSession::~AdminSession() { mysql_close(m_); }

void AdminSession::exec(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) throw std::runtime_error("admin statement failed: " + std::string(mysql_error(m_)) + " in " + sql);
    // A result set must be taken and freed before the connection accepts its next statement, so
    // exec also works for statements that return rows.
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
}

std::vector<std::vector<std::string>> AdminSession::query(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) throw std::runtime_error("admin query failed: " + std::string(mysql_error(m_)));
    std::vector<std::vector<std::string>> rows;
    MYSQL_RES* r = mysql_store_result(m_);
    if (r == nullptr) return rows;
    unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        unsigned long* len = mysql_fetch_lengths(r);
        std::vector<std::string> v;
        // The lengths come from the fetch rather than from strlen, so values with embedded zero
        // bytes survive whole.
        for (unsigned i = 0; i < n; ++i) v.push_back(row[i] ? std::string(row[i], len[i]) : std::string("<NULL>"));
        rows.push_back(std::move(v));
    }
    mysql_free_result(r);
    return rows;
}

unsigned long AdminSession::threadId() { return mysql_thread_id(m_); }

ScopedDatabase::ScopedDatabase(const ServerEnv& env) : env_(env), name_(uniqueName("dbfxt")) {
    AdminSession a(env_);
    a.exec("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
}

ScopedDatabase::~ScopedDatabase() {
    // Open sessions hold metadata locks (autocommit is off) that would block the drop.
    pelorix::DBCLOSEALL();
    pelorix::SR_END();
    // An exception leaving a destructor would end the process, so a failed drop is reported as a
    // test failure instead.
    try {
        AdminSession a(env_);
        a.exec("DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << "could not drop test database " << name_ << ": " << e.what();
    }
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void SqlTest::SetUp() {
    env_ = ServerEnv::get();
    oldCwd_ = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/pelorix-sqltest-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory(dir_ / "dbf");
}

void SqlTest::TearDown() {
    pelorix::DBCLOSEALL();
    pelorix::SR_END();
    // The process leaves the directory before it is removed, so the next test doesn't start in a
    // deleted one.
    std::filesystem::current_path(oldCwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool SqlTest::needServer() { return env_.has_value(); }

// Dereferences env_, so a test must have passed REQUIRE_SERVER first. A handle above 0 means
// success.
pelorix::SR_CONNECTION* SqlTest::connect(const std::string& db) {
    const int h = addConnection(3, connString(*env_, db.empty() ? env_->database : db, env_->user, env_->password));
    EXPECT_GT(h, 0);
    return h > 0 ? pelorix::SR_GETCONNECTION(h) : nullptr;
}

}  // namespace sqltest
