// The server kinds of this build as their descriptors state them: what the
// registry and the profile rely on holds for every kind, a new backend's too.
#include "sql/connection_factory.h"
#include "sql/sql_access.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pelorix;

namespace {

TEST(ServerKinds, EveryConnectionTypeCodeLeadsBackToItsKind) {
    std::set<int> codes;
    for (const BackendDescriptor* d : serverKinds()) {
        ASSERT_GT(d->connectionType, 0) << d->name;
        ASSERT_LT(d->connectionType, 50) << d->name;
        EXPECT_TRUE(codes.insert(d->connectionType).second) << "type code given twice: " << d->name;
        for (int code : {d->connectionType, d->connectionType + 50, d->connectionType + 100})
            EXPECT_EQ(kindOfConnectionType(code), d) << code;
    }
    for (int code : {0, 2, 49, 99, 150, -3}) EXPECT_EQ(kindOfConnectionType(code), nullptr) << code;
    EXPECT_EQ(kindOfConnectionType(3)->kind, "MYSQL");
    EXPECT_EQ(kindOfConnectionType(104)->kind, "POSTGRESQL");
    EXPECT_EQ(kindOfConnectionType(56)->kind, "FIREBIRD");
}

// The profile finds a kind by the kind text its value begins with: no kind
// text may begin another, or a value would name two kinds.
TEST(ServerKinds, KindTextsAreFoundByTheirBeginning) {
    for (const BackendDescriptor* d : serverKinds()) {
        if (d->kind.empty()) continue;
        EXPECT_EQ(kindOfText(d->kind), d) << d->kind;
        EXPECT_EQ(kindOfText(std::string(d->kind) + "9"), d) << d->kind;
        for (const BackendDescriptor* other : serverKinds()) {
            if (other == d || other->kind.empty()) continue;
            EXPECT_NE(other->kind.substr(0, d->kind.size()), d->kind) << d->kind << " begins " << other->kind;
        }
    }
    for (const char* text : {"", "SQLITE", "MYSQ", "mysql"}) EXPECT_EQ(kindOfText(text), nullptr) << text;
}

// A backend makes its connection objects, a connection string, names its
// client library, and reports a system id of its own; a kind without a backend connects to nothing.
TEST(ServerKinds, BackendsStateWhatTheirSessionsNeed) {
    std::set<int> systemIds;
    for (const BackendDescriptor* d : serverKinds()) {
        if (d->makeConnection == nullptr) {
            EXPECT_EQ(d->connectionString, nullptr) << d->name;
            EXPECT_EQ(d->beforeExport, nullptr) << d->name;
            EXPECT_EQ(d->clientLibrary.file, nullptr) << d->name;
            continue;
        }
        EXPECT_FALSE(d->kind.empty()) << d->name;
        EXPECT_NE(d->makeConnection(), nullptr) << d->name;
        ASSERT_NE(d->connectionString, nullptr) << d->name;
        EXPECT_FALSE(d->connectionString({"h", "1", "d", "u", "p", "c"}).empty()) << d->name;
        EXPECT_GT(d->systemId, 0) << d->name;
        EXPECT_TRUE(systemIds.insert(d->systemId).second) << "system id given twice: " << d->name;
        EXPECT_EQ(d->filePicker, !d->pickerFilters.empty()) << d->name;
        // --version names each backend's client library and its package.
        const ClientLibraryName& lib = d->clientLibrary;
        ASSERT_TRUE(lib.servers != nullptr && lib.file != nullptr && lib.package != nullptr) << d->name;
        EXPECT_NE(std::string(lib.file).find(".so."), std::string::npos) << d->name;
        EXPECT_FALSE(std::string(lib.package).empty()) << d->name;
    }
    const BackendDescriptor* oracle = kindOfText("ORACLE");
    ASSERT_NE(oracle, nullptr);
    EXPECT_EQ(oracle->makeConnection, nullptr);
    EXPECT_EQ(oracle->defaultPort, "1521");
}

}  // namespace
