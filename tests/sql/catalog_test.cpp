/*
 * Compares the two table listings of a connected MySQL session: normalised names from
 * SR_LISTTABLES, and pairs of normalised and exact names from SR_LISTTABLES_EXACT. The first test
 * makes its tables through an administration session, registers a connection to the same scratch
 * database, then lists the tables and reads some through their exact names. The others check
 * identifier quoting and the error raised when nothing is connected.
 */
#include "sql/sql_access.h"
#include "sql_test_support.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelorix;
using namespace sqltest;

namespace {

class Catalog : public SqlTest {};

TEST_F(Catalog, ListsNormalisedNamesBesideTheExactCatalogNames) {
    REQUIRE_SERVER();
    ScopedDatabase db(*env_);
    AdminSession admin(*env_, db.name());
    // Two names that differ only in case need a server that tells table names apart by case;
    // elsewhere the second CREATE fails.
    admin.exec("CREATE TABLE Clientes (id INT)");
    admin.exec("CREATE TABLE CLIENTES (id INT)");
    admin.exec("CREATE TABLE pedidos (id INT)");
    admin.exec("CREATE TABLE `we``ird` (id INT)");
    admin.exec("INSERT INTO Clientes VALUES (1)");
    admin.exec("INSERT INTO CLIENTES VALUES (2), (3)");
    admin.exec("INSERT INTO `we``ird` VALUES (4)");

    ASSERT_GT(addConnection(3, connString(*env_, db.name(), env_->user, env_->password)), 0);
    std::vector<std::string> names = SR_LISTTABLES();
    std::vector<CatalogTable> exact = SR_LISTTABLES_EXACT();
    ASSERT_EQ(names.size(), exact.size());
    // Both listings must keep the same order, since entries are paired by index.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], exact[i].name);

    auto has = [&](const std::string& n, const std::string& e) {
        return std::find(exact.begin(), exact.end(), CatalogTable{n, e}) != exact.end();
    };
    EXPECT_TRUE(has("CLIENTES", "Clientes"));
    EXPECT_TRUE(has("CLIENTES", "CLIENTES"));
    EXPECT_TRUE(has("PEDIDOS", "pedidos"));
    EXPECT_TRUE(has("WE`IRD", "we`ird"));
    // The management tables made at connect are listed like any other table.
    EXPECT_TRUE(has("SR_MGMNTVERSION", "SR_MGMNTVERSION"));
    // Four tables made above and nine made by the connect; a new management table changes the 9.
    EXPECT_EQ(names.size(), 4u + 9u);

    // Each exact name reads its own table.
    SR_CONNECTION* c = SR_GETCONNECTION();
    struct Want {
        const char* exact;
        int64_t rows;
    } wants[] = {{"Clientes", 1}, {"CLIENTES", 2}, {"we`ird", 1}};
    for (const Want& w : wants) {
        ExecArgs a;
        a.fetch = true;
        a.outputFile = "dbf\\" + uniqueName("cat");
        a.alias = "relator1";
        ExecResult r = c->Exec("select * from " + c->QuoteIdentifier(w.exact), a);
        ASSERT_TRUE(r.ok) << r.error;
        // The row counts differ, 1 for Clientes and 2 for CLIENTES, so reading the wrong one of
        // the pair shows here.
        EXPECT_EQ(LASTREC(), w.rows) << w.exact;
        DBCLOSEAREA();
    }
}

TEST_F(Catalog, QuotingDoublesTheQuoteCharacter) {
    REQUIRE_SERVER();
    ASSERT_GT(addConnection(103, connString(*env_, env_->database, env_->user, env_->password)), 0);
    EXPECT_EQ(SR_GETCONNECTION()->QuoteIdentifier("a`b; drop table x"), "`a``b; drop table x`");
}

TEST_F(Catalog, WithoutAConnectionListingRaisesNotConnected) {
    EXPECT_THROW(SR_LISTTABLES(), ErrorBreak);
    EXPECT_NE(readFile("sqlerror.log").find("Not connected to the SQL dabase server"), std::string::npos);
}

}  // namespace
