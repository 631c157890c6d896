/*
 * Checks the profile rules that need neither a server nor an open table: building the connection
 * text, masking it for display, filling in defaults by server kind and validating the values. Each
 * test fills a Profile by hand, passes it to the function under test and compares exact texts, so
 * a changed key, brace or message fails here.
 */
#include "app/profile.h"
#include "app/settings_table.h"

#include <gtest/gtest.h>

using namespace pelorix;

TEST(Profile, ConnectionStringsPerKind) {
    struct Case {
        const char* kind;
        const char* port;
        const char* expected;
    };
    const Case cases[] = {
        {"MYSQL", "3306", "MySQL={db.local};UID={ana};PWD={s3};DTB={vendas};PRT={3306}"},
        {"MYSQL", "", "MySQL={db.local};UID={ana};PWD={s3};DTB={vendas};PRT={}"},
        {"POSTGRESQL", "5433", "PGS={db.local};UID={ana};PWD={s3};DTB={vendas};PRT={5433}"},
        // Firebird joins host and database with a colon and never carries the port.
        {"FIREBIRD", "3050", "FIREBIRD={db.local:vendas};UID={ana};PWD={s3};charset={WIN1252}"},
        {"ORACLE", "1521", ""},
    };
    // Everything but kind and port stays fixed, so a difference in the text comes from those two.
    // An empty port still yields its key, as PRT={}, while ORACLE yields no text at all.
    for (const Case& c : cases) {
        Profile p;
        p.VTIPO_SQL = c.kind;
        p.VHOST = "db.local";
        p.VPORTA = c.port;
        p.VDATABASE = "vendas";
        p.VUSUARIO = "ana";
        p.VSENHA = "s3";
        p.VCHARSET = "WIN1252";
        EXPECT_EQ(connectionString(p), c.expected) << c.kind;
    }
}

TEST(Profile, ValuesAreBracedAndMaskedForDisplay) {
    Profile p;
    p.VTIPO_SQL = "MYSQL";
    p.VHOST = "h;DTB=other";
    p.VUSUARIO = "u";
    p.VSENHA = "pw;x";
    p.VDATABASE = "d";
    p.VPORTA = "1";
    // A closing brace inside a value is doubled: pw;x} becomes {pw;x}}}, where the first two
    // braces are the data and the third ends the item. The masked form shows eight asterisks for
    // these five characters.
    p.VSENHA = "pw;x}";
    EXPECT_EQ(connectionString(p), "MySQL={h;DTB=other};UID={u};PWD={pw;x}}};DTB={d};PRT={1}");
    EXPECT_EQ(maskedConnectionString(p), "MySQL={h;DTB=other};UID={u};PWD={********};DTB={d};PRT={1}");
}

TEST(Profile, KindDefaultsFollowThePrefixRule) {
    Profile p;
    p.VCHARSET = "UTF8";
    p.VTIPO_SQL = "MYSQL";
    ASSERT_TRUE(ATUALIZA_PORTA(p));
    EXPECT_EQ(p.VPORTA, "3306");
    EXPECT_EQ(p.VCHARSET, "UTF8");  // left alone for kinds other than FIREBIRD
    p.VTIPO_SQL = "FIREBIRD";
    ASSERT_TRUE(ATUALIZA_PORTA(p));
    EXPECT_EQ(p.VPORTA, "3050");
    EXPECT_EQ(p.VCHARSET, "ISO8859_1");
    EXPECT_TRUE(kindDefaults("FIREBIRD")->filePicker);
    // The kind is matched by how it begins, so POSTGRESQL9 gets the POSTGRESQL port.
    p.VTIPO_SQL = "POSTGRESQL9";  // begins with a kind text
    ASSERT_TRUE(ATUALIZA_PORTA(p));
    EXPECT_EQ(p.VPORTA, "5432");
    p.VTIPO_SQL = "SQLITE";
    // No kind matches SQLITE, so the call returns false and must leave the port as it was; 77
    // differs from the defaults seen above.
    p.VPORTA = "77";
    EXPECT_FALSE(ATUALIZA_PORTA(p));
    EXPECT_EQ(p.VPORTA, "77");
    EXPECT_EQ(kindDefaults("ORACLE")->connectionType, 0);
}

TEST(Profile, ValidationStopsAtTheFirstEmptyValue) {
    Profile p;
    // A value of blanks counts as empty.
    p.VHOST = "   ";
    p.VDATABASE = "d";
    p.VUSUARIO = "u";
    p.VSENHA = "s";
    auto f = validateProfile(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->field, ProfileField::Host);
    EXPECT_EQ(f->message, "Obrigatorio informar o Host de conexão, Favor revisar");
    p.VHOST = "h";
    p.VSENHA = " ";
    f = validateProfile(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "Obrigatorio informar a Senha do Usuario, Favor revisar");
    p.VSENHA = "s";
    // With database and user both empty, the database message shows that the database is checked
    // first.
    p.VDATABASE = "";
    p.VUSUARIO = "";
    EXPECT_EQ(validateProfile(p)->message, "Obrigatorio informar o Banco de dados de Acesso, Favor revisar");
    p.VDATABASE = "d";
    EXPECT_EQ(validateProfile(p)->message, "Obrigatorio informar o Usuario de Acesso, Favor revisar");
    p.VUSUARIO = "u";
    EXPECT_FALSE(validateProfile(p));
}
