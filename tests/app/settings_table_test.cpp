/*
 * Checks how the connection profile is kept between runs: one record in a shared DBF table for the
 * plain values, and the credential store for the password. openSettingsTable comes first in each
 * round trip, since it creates or checks the table and leaves it open under kSettingsAlias;
 * saveProfile and loadProfile then work on that open table. The tests read the raw fields and file
 * bytes beside the loaded profile, so a value that is right in memory but wrong on disk shows.
 * Keyring entries outlive the test's directory, so tests that require the store put the process id
 * in the host and clear their keys.
 */
#include "app/credential_store.h"
#include "app/settings_table.h"
#include "app_test_support.h"
#include "scripted_windows.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::ScriptedWindows;

namespace {

// Only the presence of both variables counts, not their values. Tests that must find a password in
// the store again skip without them.
bool sandboxKeyring() {
    return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr && std::getenv("PELORIX_KEYRING_SANDBOX") != nullptr;
}

// Returns the field of the first record with its padding, so callers compare full widths or trim.
// It selects the settings area and moves to the top, which changes the caller's current area and
// record.
std::string field(const char* name) {
    DBSELECTAREA(kSettingsAlias);
    DBGOTOP();
    const Value v = FIELDGETNAME(name);
    return std::string(v.isText() ? v.text() : "<not text>");
}

// The blanks around host, user and password make trimming visible, and the ";" in the password
// must survive it.
Profile validProfile() {
    Profile p;
    p.VTIPO_SQL = "MYSQL";
    p.VHOST = "  db.example  ";
    p.VPORTA = "3306";
    p.VDATABASE = "vendas";
    p.VUSUARIO = "  ana ";
    p.VSENHA = " s3nha;x ";
    p.VCHARSET = "";
    return p;
}

}  // namespace

class SettingsTable : public AppDirTest {};

TEST_F(SettingsTable, FirstStartCreatesFolderTableAndFirstRecord) {
    ScriptedWindows w;
    Profile p;
    // Opening must overwrite what the caller's profile already holds, not merely fill a fresh one.
    p.VHOST = "left over";
    ASSERT_TRUE(openSettingsTable(w, p));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "dbf"));
    EXPECT_EQ(p.VTIPO_SQL, "FIREBIRD");
    EXPECT_EQ(p.VHOST, "");

    EXPECT_EQ(ALIAS(), "PELORIX");
    EXPECT_TRUE(dbIsShared());
    EXPECT_EQ(LASTREC(), 1);
    const List s = DBSTRUCT();
    // The widths add up to 270; with the DBF deletion flag that gives the 271-byte record checked
    // below.
    const std::vector<std::pair<std::string, int>> expected = {{"TIPO_SQL", 10}, {"HOST", 60},   {"PORTA", 5},
                                                               {"DATABASE", 80}, {"USUARIO", 30}, {"SENHA", 30},
                                                               {"CHARSET", 15},  {"OBS", 40}};
    ASSERT_EQ(s.size(), expected.size());
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].list()[0].text(), expected[i].first);
        EXPECT_EQ(s[i].list()[1].text(), "C");
        EXPECT_EQ(s[i].list()[2].toInt(), expected[i].second);
    }
    EXPECT_EQ(field("TIPO_SQL"), "FIREBIRD  ");
    EXPECT_EQ(field("HOST"), std::string(60, ' '));
    DBCLOSEALL();
    // The record lock was released and the header committed: the file holds
    // exactly one record (header 290 + record 271).
    EXPECT_EQ(std::filesystem::file_size(dir_ / "PELORIX.DBF"), 290u + 271u);

    // A second start reads the record instead of appending another one.
    ASSERT_TRUE(openSettingsTable(w, p));
    EXPECT_EQ(LASTREC(), 1);
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(SettingsTable, SaveValidatesBeforeWritingAnything) {
    ScriptedWindows w;
    Profile p;
    ASSERT_TRUE(openSettingsTable(w, p));
    p = validProfile();
    // Blanks alone count as missing, so the check must look at the trimmed host.
    p.VHOST = "   ";
    EXPECT_EQ(saveProfile(w, p), SaveOutcome::Invalid);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0], "Obrigatorio informar o Host de conexão, Favor revisar");
    // The profile asked for MYSQL; the first-start value still standing shows that no field was
    // written before the refusal.
    EXPECT_EQ(field("TIPO_SQL"), "FIREBIRD  ");
}

TEST_F(SettingsTable, SaveTrimsAndNeverWritesThePassword) {
    ::setenv("PELORIX_PASSWORD", "from-env", 1);
    ScriptedWindows w;
    Profile p;
    ASSERT_TRUE(openSettingsTable(w, p));
    p = validProfile();
    const SaveOutcome out = saveProfile(w, p);
    // This test also runs without a keyring, so either outcome will do; the password must stay out
    // of the table in both.
    EXPECT_TRUE(out == SaveOutcome::Saved || out == SaveOutcome::SavedWithoutPassword);
    // saveProfile trims the caller's profile in place, not just the values it writes.
    EXPECT_EQ(p.VUSUARIO, "ana");
    EXPECT_EQ(p.VSENHA, "s3nha;x");
    EXPECT_EQ(trimRight(field("HOST")), "db.example");
    EXPECT_EQ(trimRight(field("USUARIO")), "ana");
    EXPECT_EQ(field("SENHA"), std::string(30, ' '));
    EXPECT_EQ(readFile(dir_ / "PELORIX.DBF").find("s3nha"), std::string::npos);

    // Loading again: the environment's password takes the place of the stored one.
    Profile q;
    ASSERT_TRUE(loadProfile(q));
    EXPECT_EQ(q.VHOST, "db.example");
    EXPECT_EQ(q.VSENHA, "from-env");
}

TEST_F(SettingsTable, OldPasswordInTheTableIsReadThenMovedToTheStore) {
    if (!sandboxKeyring()) GTEST_SKIP() << "needs the keyring of scripts/with-keyring.sh";
    ScriptedWindows w;
    Profile p;
    ASSERT_TRUE(openSettingsTable(w, p));
    // A table written before the credential store was used.
    DBGOTOP();
    // The table is open shared, so the record must be locked before its fields are changed.
    ASSERT_TRUE(RLOCK());
    const std::string host = "old-host-" + std::to_string(::getpid());
    FIELDPUTNAME("TIPO_SQL", Value("MYSQL"));
    FIELDPUTNAME("HOST", Value(host));
    FIELDPUTNAME("DATABASE", Value("d"));
    FIELDPUTNAME("USUARIO", Value("u"));
    FIELDPUTNAME("SENHA", Value("  legado  "));
    DBUNLOCK();
    // A secret already stored under this key could otherwise be what loadProfile returns, hiding
    // whether the field was read. The port is empty because the record's PORTA was left blank.
    clearPassword(ProfileKey{"MYSQL", host, "", "d", "u"});

    Profile q;
    ASSERT_TRUE(loadProfile(q));
    EXPECT_EQ(q.VSENHA, "legado");
    ASSERT_EQ(saveProfile(w, q), SaveOutcome::Saved);
    EXPECT_EQ(field("SENHA"), std::string(30, ' '));
    EXPECT_EQ(lookupPassword(ProfileKey{"MYSQL", host, "", "d", "u"}), "legado");

    // The field is blank by now, so this load cannot take the password from the table.
    Profile r;
    ASSERT_TRUE(loadProfile(r));
    EXPECT_EQ(r.VSENHA, "legado");
    clearPassword(ProfileKey{"MYSQL", host, "", "d", "u"});
}

TEST_F(SettingsTable, ADamagedTableIsReportedAndLeftUntouched) {
    // A profile saved, then the file cut in the middle of its record.
    {
        ScriptedWindows w;
        Profile p = validProfile();
        ASSERT_TRUE(openSettingsTable(w, p));
        // Opening replaced the profile with the first record's values, so they are set again
        // before the save.
        p = validProfile();
        ::setenv("PELORIX_PASSWORD", "x", 1);
        saveProfile(w, p);
        DBCLOSEALL();
    }
    const auto path = dir_ / "PELORIX.DBF";
    // The file shrinks from 561 to 521 bytes: the header still announces one record, but only 231
    // of its 271 bytes remain.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 40);
    const std::string cut = readFile(path);
    ScriptedWindows w;
    Profile p;
    EXPECT_FALSE(openSettingsTable(w, p));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_NE(w.messages[0].find("cortado"), std::string::npos) << w.messages[0];
    EXPECT_EQ(readFile(path), cut);
    // No work area may stay open under the alias after a refusal.
    EXPECT_EQ(SELECT(kSettingsAlias), 0);

    // A table of another structure under the settings table's name.
    std::filesystem::remove(path);
    ASSERT_TRUE(DBCREATE(Value("PELORIX.DBF"), Value(List{Value(List{"CODIGO", "N", 5, 0})}), "DBFCDX"));
    const std::string foreign = readFile(path);
    w.messages.clear();
    EXPECT_FALSE(openSettingsTable(w, p));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_NE(w.messages[0].find("TIPO_SQL"), std::string::npos) << w.messages[0];
    EXPECT_EQ(readFile(path), foreign);
}

TEST_F(SettingsTable, PasswordOfValuesLongerThanTheirFieldsIsFoundAgain) {
    if (!sandboxKeyring()) GTEST_SKIP() << "needs the keyring of scripts/with-keyring.sh";
    ScriptedWindows w;
    Profile p;
    ASSERT_TRUE(openSettingsTable(w, p));
    p = validProfile();
    // The process id stands near the front, so it survives the cut to 60 characters and the key
    // stays distinct.
    p.VHOST = "h" + std::to_string(::getpid()) + std::string(70, 'h');  // the field holds 60
    p.VDATABASE = std::string(85, 'd');                                 // the field holds 80
    p.VSENHA = "longa";
    ASSERT_EQ(saveProfile(w, p), SaveOutcome::Saved);

    Profile q;
    ASSERT_TRUE(loadProfile(q));
    EXPECT_EQ(q.VDATABASE, std::string(80, 'd'));
    // The table gives back only the shortened host and database, so the password must be stored
    // under those, not under the long values typed.
    EXPECT_EQ(q.VSENHA, "longa");
    clearPassword(ProfileKey{"MYSQL", q.VHOST, "3306", q.VDATABASE, "ana"});
}

// One profile, one secret: saving under another key takes the previous
// key's password out of the store; saving under the same key keeps it.
TEST_F(SettingsTable, SavingUnderAnotherKeyRemovesThePreviousPassword) {
    if (!sandboxKeyring()) GTEST_SKIP() << "needs the keyring of scripts/with-keyring.sh";
    struct Case {
        const char* name;
        void (*change)(Profile&);
        // True when the edit touches a part of ProfileKey; the charset is not one.
        bool keyChanges;
    };
    const Case cases[] = {
        {"same key", [](Profile&) {}, false},
        {"same key, other charset", [](Profile& p) { p.VCHARSET = "UTF8"; }, false},
        {"host", [](Profile& p) { p.VHOST += "-novo"; }, true},
        {"port", [](Profile& p) { p.VPORTA = "3307"; }, true},
        {"database", [](Profile& p) { p.VDATABASE = "compras"; }, true},
        {"user", [](Profile& p) { p.VUSUARIO = "bia"; }, true},
        {"kind", [](Profile& p) { p.VTIPO_SQL = "POSTGRESQL"; }, true},
    };
    auto keyOf = [](const Profile& p) {
        return ProfileKey{trim(p.VTIPO_SQL), trim(p.VHOST), p.VPORTA, p.VDATABASE, trim(p.VUSUARIO)};
    };
    ScriptedWindows w;
    Profile p;
    ASSERT_TRUE(openSettingsTable(w, p));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile before = validProfile();
        before.VHOST = "keyed-" + std::to_string(::getpid());
        before.VSENHA = "antiga";
        ASSERT_EQ(saveProfile(w, before), SaveOutcome::Saved);
        ASSERT_EQ(lookupPassword(keyOf(before)), "antiga");

        // Copied after the save, so it carries the trimmed values and differs from the saved
        // profile only by the case's edit and the new password.
        Profile after = before;
        c.change(after);
        after.VSENHA = "nova";
        ASSERT_EQ(saveProfile(w, after), SaveOutcome::Saved);
        EXPECT_EQ(lookupPassword(keyOf(after)), "nova");
        // With an unchanged key both profiles share one entry, which now holds "nova", so only a
        // changed key can be expected to be gone.
        if (c.keyChanges) {
            EXPECT_EQ(lookupPassword(keyOf(before)), std::nullopt);
        }
        Profile loaded;
        ASSERT_TRUE(loadProfile(loaded));
        EXPECT_EQ(loaded.VSENHA, "nova");
        clearPassword(keyOf(before));
        clearPassword(keyOf(after));
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();
}
