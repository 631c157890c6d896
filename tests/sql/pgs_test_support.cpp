/*
 * Gives the PostgreSQL tests a throwaway database, an admin session beside the code under test and
 * a way to run shell commands. PgDatabase creates and drops its database through short-lived
 * PgAdmin sessions; a test fills it through another one and then opens the tested connection by
 * the database's name. Failing admin statements throw std::runtime_error, while a failed drop is
 * reported as a test failure.
 */
#include "pgs_test_support.h"

#include "sql/registry.h"
#include "table/table_ops.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace sqltest {

// The password follows the user: when a user is given, the password argument counts even if it is
// empty.
PgAdmin::PgAdmin(const PgEnv& env, const std::string& db, const std::string& user, const std::string& password) {
    const std::string u = user.empty() ? env.user : user;
    const std::string pw = user.empty() ? env.password : password;
    const std::string d = db.empty() ? env.database : db;
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const char* values[] = {env.host.c_str(), env.port.c_str(), u.c_str(), pw.c_str(), d.c_str(), "10", nullptr};
    c_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c_) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish. The destructor
        // does not run after a throwing constructor, hence the release here.
        std::string why = PQerrorMessage(c_);
        PQfinish(c_);
        throw std::runtime_error("admin connect failed: " + why);
    }
    // Without this libpq prints server notices to stderr.
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
}

PgAdmin::~PgAdmin() { PQfinish(c_); }

void PgAdmin::exec(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    // Copied before PQclear frees the result that owns the text.
    std::string why = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("admin statement failed: " + why + " in " + sql);
}

std::vector<std::vector<std::string>> PgAdmin::query(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::string why = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("admin query failed: " + why + " in " + sql);
    }
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < PQnfields(r); ++j)
            row.push_back(PQgetisnull(r, i, j) ? std::string("<NULL>") : std::string(PQgetvalue(r, i, j)));
        rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
}

PgDatabase::PgDatabase(const PgEnv& env, const std::string& name, const std::string& encoding)
    : env_(env), name_(name.empty() ? uniqueName("dbfxt") : name) {
    PgAdmin a(env_);
    // An encoding other than UTF8 needs a locale that does not imply one.
    a.exec("CREATE DATABASE \"" + name_ + "\" ENCODING '" + encoding + "'" +
           (encoding == "UTF8" ? "" : " LC_COLLATE 'C' LC_CTYPE 'C'") + " TEMPLATE template0");
}

PgDatabase::~PgDatabase() {
    // Tables and connections are ended first; FORCE then removes sessions that remain.
    pelorix::DBCLOSEALL();
    pelorix::SR_END();
    try {
        PgAdmin a(env_);
        a.exec("DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
    } catch (const std::runtime_error& e) {
        // An exception leaving a destructor would terminate the whole test program.
        ADD_FAILURE() << "could not drop test database " << name_ << ": " << e.what();
    }
}

void PgsTest::SetUp() {
    SqlTest::SetUp();
    pg_ = pgEnv();
}

pelorix::SR_CONNECTION* PgsTest::connectPg(const std::string& db) {
    const int h = addConnection(4, pgConnString(*pg_, db, pg_->user, pg_->password));
    EXPECT_GT(h, 0) << readFile("sqlerror.log");
    return h > 0 ? pelorix::SR_GETCONNECTION(h) : nullptr;
}

std::string runCommand(const std::string& command) {
    std::string out;
    // popen's pipe carries only stdout, so stderr is joined to it.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace sqltest
