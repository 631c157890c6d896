/*
 * Gives the Firebird tests their footing: settings from the environment, sessions on the raw
 * client API, throw-away databases and a temporary working directory per test. SetUp reads the
 * settings and moves into the directory; a test then creates a ScopedFbDatabase, fills it through
 * an FbAdmin and reaches it by connect or a session of its own. Errors during setup throw, while a
 * failed drop is recorded as a test failure. Sessions must end before their database is dropped,
 * so declare them after it.
 */
#include "fb_test_support.h"

#include "sql/registry.h"
#include "table/table_ops.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fbtest {

namespace {
std::string envOr(const char* name, const char* def) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string(def);
}

// fb_interpret moves `p` to the next message at each call and returns 0 when none is left, so the
// loop walks a copy of the caller's pointer; a vector with two messages gives "first; second".
std::string statusText(const ISC_STATUS* st) {
    std::string text;
    const ISC_STATUS* p = st;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &p) > 0) text += std::string(text.empty() ? "" : "; ") + buf;
    return text;
}

// The process id keeps parallel runs on one machine apart, the salt helps where an id comes up
// again, and the counter separates the calls within a process, as in "dbfxt_4711_52345_1".
std::string uniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device{}() % 100000;
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(salt) + "_" + std::to_string(++counter);
}

// Builds the attach parameters: a version byte, then tag, length and bytes for each entry, so user
// "DBFX" becomes its tag, the byte 4 and four letters. The length is one byte, which limits a
// value to 255 bytes.
std::string dpbFor(const std::string& user, const std::string& password, const std::string& charset) {
    std::string dpb(1, isc_dpb_version1);
    auto add = [&](char tag, const std::string& v) {
        dpb += tag;
        dpb += static_cast<char>(v.size());
        dpb += v;
    };
    add(isc_dpb_user_name, user);
    add(isc_dpb_password, password);
    add(isc_dpb_lc_ctype, charset);
    return dpb;
}
}  // namespace

std::optional<FbEnv> FbEnv::get() {
    const char* host = std::getenv("PELORIX_FIREBIRD_HOST");
    // An empty host counts as unset, so a blank variable skips the server tests as a missing one
    // does.
    if (host == nullptr || *host == '\0') return std::nullopt;
    FbEnv e;
    e.host = std::string(host) + "/" + envOr("PELORIX_FIREBIRD_PORT", "3050");
    e.user = envOr("PELORIX_FIREBIRD_USER", "DBFX");
    e.password = envOr("PELORIX_FIREBIRD_PASSWORD", "");
    e.roUser = envOr("PELORIX_FIREBIRD_RO_USER", "DBFXRO");
    e.roPassword = envOr("PELORIX_FIREBIRD_RO_PASSWORD", "");
    e.sysdbaPassword = envOr("PELORIX_FIREBIRD_SYSDBA_PASSWORD", "masterkey");
    e.dir = envOr("PELORIX_FIREBIRD_DIR", "/tmp");
    e.database = envOr("PELORIX_FIREBIRD_DATABASE", "");
    return e;
}

std::string connString(const std::string& hostAndPath, const std::string& user, const std::string& password,
                       const std::optional<std::string>& charset) {
    std::string s = "FIREBIRD=" + hostAndPath + ";UID=" + user + ";PWD=" + password;
    if (charset) s += ";charset=" + *charset;
    return s;
}

FbAdmin::FbAdmin(const std::string& attachText, const std::string& user, const std::string& password,
                 const std::string& charset) {
    const std::string dpb = dpbFor(user, password, charset);
    if (isc_attach_database(st_, 0, attachText.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data()) != 0)
        throw std::runtime_error("admin attach failed: " + statusText(st_));
}

FbAdmin::~FbAdmin() {
    if (db_ != 0) isc_detach_database(st_, &db_);
}

void FbAdmin::check(const char* what) {
    // A status vector reports an error as 1 followed by a non-zero code; after a success the code
    // is 0.
    if (st_[0] == 1 && st_[1] != 0) throw std::runtime_error(std::string(what) + ": " + statusText(st_));
}

void FbAdmin::exec(const std::string& sql) {
    isc_tr_handle tr = 0;
    isc_start_transaction(st_, &tr, 1, &db_, 0, nullptr);
    check("admin start");
    if (isc_dsql_execute_immediate(st_, &db_, &tr, 0, sql.c_str(), 3, nullptr) != 0) {
        // The message is taken before the rollback, which writes its own outcome into the same
        // vector.
        const std::string why = statusText(st_);
        isc_rollback_transaction(st_, &tr);
        throw std::runtime_error("admin statement failed: " + why + " in " + sql);
    }
    isc_commit_transaction(st_, &tr);
    check("admin commit");
}

std::vector<std::string> FbAdmin::column(const std::string& sql) {
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    isc_start_transaction(st_, &tr, 1, &db_, 0, nullptr);
    check("admin start");
    isc_dsql_allocate_statement(st_, &db_, &stmt);
    check("admin allocate");
    std::vector<char> area(XSQLDA_LENGTH(1));
    auto* da = reinterpret_cast<XSQLDA*>(area.data());
    da->version = SQLDA_VERSION1;
    da->sqln = 1;
    isc_dsql_prepare(st_, &tr, &stmt, 0, sql.c_str(), 3, da);
    check("admin prepare");
    XSQLVAR& v = da->sqlvar[0];
    // Everything is fetched as text, converted by the server.
    v.sqltype = SQL_VARYING | 1;
    // With the two length bytes in front, 32000 bytes of text need 32002, which the buffer below
    // holds. The low bit set in the type makes NULL arrive through `ind`.
    v.sqllen = 32000;
    std::vector<char> buf(32004);
    short ind = 0;
    v.sqldata = buf.data();
    v.sqlind = &ind;
    isc_dsql_execute(st_, &tr, &stmt, 3, nullptr);
    check("admin execute");
    std::vector<std::string> out;
    while (isc_dsql_fetch(st_, &stmt, 3, da) == 0) {
        short n = 0;
        std::memcpy(&n, buf.data(), 2);
        out.push_back(ind < 0 ? std::string("<NULL>") : std::string(buf.data() + 2, static_cast<size_t>(n)));
    }
    isc_dsql_free_statement(st_, &stmt, DSQL_drop);
    isc_commit_transaction(st_, &tr);
    return out;
}

ScopedFbDatabase::ScopedFbDatabase(const FbEnv& env, const std::string& charset)
    : env_(env), path_(env.dir + "/" + uniqueName("dbfxt") + ".fdb") {
    const std::string sql = "CREATE DATABASE '" + attachText() + "' USER '" + env_.user + "' PASSWORD '" +
                            env_.password + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET " + charset;
    ISC_STATUS_ARRAY st{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // CREATE DATABASE runs with both handles zero and leaves `db` attached to the new database;
    // the detach below lets go of it so that it can be dropped later.
    if (isc_dsql_execute_immediate(st, &db, &tr, 0, sql.c_str(), 3, nullptr) != 0)
        throw std::runtime_error("create database failed: " + statusText(st));
    isc_detach_database(st, &db);
}

// Work areas and connections close first, as a database still in use cannot be dropped.
ScopedFbDatabase::~ScopedFbDatabase() {
    pelorix::DBCLOSEALL();
    pelorix::SR_END();
    ISC_STATUS_ARRAY st{};
    isc_db_handle db = 0;
    const std::string dpb = dpbFor(env_.user, env_.password, "NONE");
    const std::string at = attachText();
    if (isc_attach_database(st, 0, at.c_str(), &db, static_cast<short>(dpb.size()), dpb.data()) == 0 &&
        isc_drop_database(st, &db) == 0)
        return;
    ADD_FAILURE() << "could not drop test database " << path_ << ": " << statusText(st);
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string runPython(const std::string& script, const std::string& arg) {
    const std::string path = "pyscript.py";
    {
        std::ofstream f(path);
        f << script;
    }
    // `arg` stands between single quotes, so it must not contain one itself. The block above has
    // closed the script by now, so python reads all of it.
    std::string cmd = "/usr/bin/python3 " + path + " '" + arg + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

int countLines(const std::string& text, const std::string& part) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

void FbTest::SetUp() {
    env_ = FbEnv::get();
    oldCwd_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/pelorix-fbtest-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory(dir_ / "dbf");
}

void FbTest::TearDown() {
    pelorix::DBCLOSEALL();
    pelorix::SR_END();
    std::filesystem::current_path(oldCwd_);
    // The error code form keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

pelorix::SR_CONNECTION* FbTest::connect(const std::string& attachText, const std::string& charset) {
    // Reads `env_` unchecked, so a test calls REQUIRE_FIREBIRD first.
    const int h = pelorix::SR_ADDCONNECTION(6, connString(attachText, env_->user, env_->password, charset));
    return h > 0 ? pelorix::SR_GETCONNECTION(h) : nullptr;
}

}  // namespace fbtest
