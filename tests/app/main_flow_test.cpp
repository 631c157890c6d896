// The main window's flow without a window: save and its question, the test
// it offers, the kind change, the file picker, and leaving the program.
#include "app/main_flow.h"
#include "app_test_support.h"
#include "scripted_windows.h"
#include "sql/registry.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::ScriptedWindows;

namespace {

// The tests that save compare against this whole text, accents included, so a change of wording in
// the save flow has to be made here too.
const char* kSaveQuestion = "Informações salvas com sucesso, Deseja testar a Conexão agora?";

// Fills each field that the validation insists on, so a test can blank one and know which rule
// answers. The callers here pass ORACLE, a kind the connection test turns down, so they need no
// server.
Profile filledProfile(const char* kind) {
    Profile p;
    p.VTIPO_SQL = kind;
    p.VHOST = "db.example";
    p.VPORTA = "1521";
    p.VDATABASE = "vendas";
    p.VUSUARIO = "ana";
    p.VSENHA = "s3nha";
    return p;
}

// The MariaDB test server's profile, with blanks around the values that the
// test trims; nullopt without a server.
std::optional<Profile> serverProfile() {
    // The host variable alone decides whether there is a server; the other four are read on the
    // understanding that they are set along with it.
    const char* host = std::getenv("PELORIX_MYSQL_HOST");
    if (host == nullptr) return std::nullopt;
    Profile p;
    p.VTIPO_SQL = "MYSQL";
    p.VHOST = std::string("  ") + host + " ";
    // Port and database go in as they are; only host, user and password get the extra blanks.
    p.VPORTA = std::getenv("PELORIX_MYSQL_PORT");
    p.VDATABASE = std::getenv("PELORIX_MYSQL_DATABASE");
    p.VUSUARIO = std::string(" ") + std::getenv("PELORIX_MYSQL_USER") + "  ";
    p.VSENHA = std::string(" ") + std::getenv("PELORIX_MYSQL_PASSWORD") + " ";
    p.VCHARSET = "  ";
    return p;
}

}  // namespace

// Starts the program's flow against scripted windows in a directory of its own. MAIN_START fills p
// and leaves the settings table open, which the saves and the exit test build on.
class MainFlow : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        ::setenv("PELORIX_PASSWORD", "", 1);  // keep the desktop's credential store out of it
        // A fatal failure in SetUp keeps the test body from running, so no test works on a profile
        // that was not loaded.
        ASSERT_TRUE(MAIN_START(w, p));
    }
    ScriptedWindows w;
    Profile p;
};

TEST_F(MainFlow, ValidationShowsTheMessageFocusesTheFieldAndAsksNothing) {
    struct Case {
        void (*spoil)(Profile&);
        ProfileField field;
        const char* message;
    };
    // Blank and empty both count as missing: host and user get only spaces, database and password
    // an empty string.
    const Case cases[] = {
        {[](Profile& q) { q.VHOST = "   "; }, ProfileField::Host,
         "Obrigatorio informar o Host de conexão, Favor revisar"},
        {[](Profile& q) { q.VDATABASE = ""; }, ProfileField::Database,
         "Obrigatorio informar o Banco de dados de Acesso, Favor revisar"},
        {[](Profile& q) { q.VUSUARIO = " "; }, ProfileField::User,
         "Obrigatorio informar o Usuario de Acesso, Favor revisar"},
        {[](Profile& q) { q.VSENHA = ""; }, ProfileField::Password,
         "Obrigatorio informar a Senha do Usuario, Favor revisar"},
    };
    for (const Case& c : cases) {
        // New windows and a new profile for each case, so that the counts of exactly one message
        // and one focused field hold and an earlier blanked field cannot answer first.
        ScriptedWindows sw;
        Profile q = filledProfile("ORACLE");
        c.spoil(q);
        const SaveAndTest r = SALVA_DADOS_SQL(sw, q);
        EXPECT_EQ(r.saved, SaveOutcome::Invalid);
        // An empty optional means that no test ran; a test that ran and failed would hold false.
        EXPECT_FALSE(r.tested.has_value());
        ASSERT_EQ(sw.messages.size(), 1u);
        EXPECT_EQ(sw.messages[0], c.message);
        ASSERT_EQ(sw.focused.size(), 1u);
        EXPECT_EQ(sw.focused[0], c.field);
        EXPECT_TRUE(sw.questions.empty());
    }
}

// No answer is scripted, and the scripted windows then say no even though the question's default
// is yes.
TEST_F(MainFlow, SaveAsksWhetherToTestAndNoRunsNoTest) {
    p = filledProfile("ORACLE");
    const SaveAndTest r = SALVA_DADOS_SQL(w, p);
    EXPECT_NE(r.saved, SaveOutcome::Invalid);
    ASSERT_EQ(w.questions.size(), 1u);
    EXPECT_EQ(w.questions[0], kSaveQuestion);
    EXPECT_TRUE(w.questionDefaults[0]);
    EXPECT_FALSE(r.tested.has_value());
    EXPECT_TRUE(w.busyTexts.empty());
}

TEST_F(MainFlow, YesTestsAndAKindWithoutConnectorLeavesTheProfileUntested) {
    p = filledProfile("ORACLE");
    w.answers = {true};
    // Set beforehand so that the check below proves that the failed test clears the flag, not that
    // it was never set.
    w.tested = true;
    const SaveAndTest r = SALVA_DADOS_SQL(w, p);
    ASSERT_TRUE(r.tested.has_value());
    EXPECT_FALSE(*r.tested);
    EXPECT_FALSE(w.tested);
    ASSERT_FALSE(w.busyTexts.empty());
    EXPECT_EQ(w.busyTexts[0], "Aguarde Testando conexão...");
    EXPECT_EQ(w.messages.back(), "Não Conectou ao Banco de Dados, Favor revisar");
}

// The user is sent as " name  " in the profile, and host and password are padded too; the
// connection succeeds only if the blanks are taken off first.
TEST_F(MainFlow, YesTestsWithTrimmedValuesAgainstTheServer) {
    auto server = serverProfile();
    if (!server) GTEST_SKIP() << "needs the MariaDB test server (scripts/with-servers.sh)";
    p = *server;
    w.answers = {true};
    const SaveAndTest r = SALVA_DADOS_SQL(w, p);
    ASSERT_TRUE(r.tested.has_value());
    EXPECT_TRUE(*r.tested) << (w.messages.empty() ? "" : w.messages.back());
    EXPECT_TRUE(w.tested);
    EXPECT_EQ(w.messages.back(), "Conexão realizada com Sucesso");
    EXPECT_EQ(SR_GETCNN(), nullptr);  // the test ends its connection
}

// The three steps share one window and one profile, so each starts from what the step before left.
TEST_F(MainFlow, KindChangeSetsPortPickerAndCharset) {
    p.VCHARSET = "UTF8";
    p.VPORTA = "9999";
    p.VTIPO_SQL = "MYSQL";
    ATUALIZA_PORTA(w, p);
    EXPECT_EQ(w.shown[ProfileField::Port], "3306");
    EXPECT_FALSE(w.enabled[MainControl::FilePicker]);
    EXPECT_FALSE(w.enabled[MainControl::Charset]);
    EXPECT_EQ(p.VCHARSET, "UTF8");
    // Looked up with count, because indexing the map would itself add the entry.
    EXPECT_EQ(w.shown.count(ProfileField::Charset), 0u);

    p.VTIPO_SQL = "FIREBIRD";
    ATUALIZA_PORTA(w, p);
    EXPECT_EQ(w.shown[ProfileField::Port], "3050");
    EXPECT_EQ(w.shown[ProfileField::Charset], "ISO8859_1");
    EXPECT_EQ(p.VCHARSET, "ISO8859_1");
    EXPECT_TRUE(w.enabled[MainControl::FilePicker]);
    EXPECT_TRUE(w.enabled[MainControl::Charset]);

    // A kind matching no row changes nothing but the charset field.
    p.VTIPO_SQL = "SQLITE";
    p.VPORTA = "77";
    ATUALIZA_PORTA(w, p);
    // The field showed 3050 after the Firebird step, so 77 shows that the profile's own port was
    // put on display, not replaced by a default.
    EXPECT_EQ(w.shown[ProfileField::Port], "77");
    // Still enabled from the Firebird step; an unknown kind leaves the picker as it was.
    EXPECT_TRUE(w.enabled[MainControl::FilePicker]);
    EXPECT_FALSE(w.enabled[MainControl::Charset]);
}

namespace {
// A picker that wanders off to another directory, as file dialogs may.
class WanderingPicker : public ScriptedWindows {
public:
    std::optional<std::string> pickFile(const std::vector<FileFilter>& filters) override {
        // Moves away before the pick, so the directory check in the test passes only if the caller
        // puts the old one back.
        std::filesystem::current_path("/");
        return ScriptedWindows::pickFile(filters);
    }
};
}  // namespace

TEST_F(MainFlow, PickerOffersBothFiltersRestoresTheDirectoryAndFillsTheDatabase) {
    WanderingPicker pw;
    pw.pickedFile = "/srv/firebird/vendas.fdb";
    OOWNERBUTTON1_ONCLICK(pw, p, false);
    EXPECT_EQ(std::filesystem::current_path(), dir_);
    ASSERT_EQ(pw.pickerCalls.size(), 1u);
    ASSERT_EQ(pw.pickerCalls[0].size(), 2u);
    EXPECT_EQ(pw.pickerCalls[0][0].name, "Base de dados Firebird( *.fdb )");
    EXPECT_EQ(pw.pickerCalls[0][0].pattern, "*.fdb");
    EXPECT_EQ(pw.pickerCalls[0][1].name, "Base de dados Firebird( *.gdb )");
    EXPECT_EQ(pw.pickerCalls[0][1].pattern, "*.gdb");
    EXPECT_EQ(p.VDATABASE, "/srv/firebird/vendas.fdb");
    EXPECT_EQ(pw.shown[ProfileField::Database], "/srv/firebird/vendas.fdb");

    // Nothing chosen: the database stays.
    pw.pickedFile.reset();
    // The dialog opens here too, which makes two picker calls so far, but without a file the field
    // keeps its value.
    OOWNERBUTTON1_ONCLICK(pw, p, false);
    EXPECT_EQ(p.VDATABASE, "/srv/firebird/vendas.fdb");

    // A tested profile: the message and no dialog.
    OOWNERBUTTON1_ONCLICK(pw, p, true);
    // Still the two calls from before, so the third click opened no dialog.
    EXPECT_EQ(pw.pickerCalls.size(), 2u);
    ASSERT_EQ(pw.messages.size(), 1u);
    EXPECT_EQ(pw.messages[0], "Conexão já testada");
}

TEST_F(MainFlow, ExitAsksWithNoAsDefaultAndNoKeepsTheSettingsTableOpen) {
    EXPECT_FALSE(MYEXITPROC(w));
    ASSERT_EQ(w.questions.size(), 1u);
    EXPECT_EQ(w.questions[0], "Deseja Realmente Sair do Programa ?");
    EXPECT_FALSE(w.questionDefaults[0]);
    // SELECT gives a work area above 0 while the alias is open and 0 once it is closed.
    EXPECT_GT(SELECT(kSettingsAlias), 0);
    // The table still works: a save goes through.
    p = filledProfile("ORACLE");
    EXPECT_NE(SALVA_DADOS_SQL(w, p).saved, SaveOutcome::Invalid);

    w.answers = {true};
    EXPECT_TRUE(MYEXITPROC(w));
    EXPECT_EQ(SELECT(kSettingsAlias), 0);
}

// The run lasts as long as the RunScope object. Inside the block each action has to return without
// a message, question, dialog or shown field; an exit request is refused without asking.
TEST_F(MainFlow, NothingStartsWhileARunIsInProgress) {
    MainWindowFlow flow(w);
    flow.profile() = filledProfile("ORACLE");
    {
        RunScope run;
        flow.save();
        flow.pickDatabaseFile();
        flow.kindChanged();
        EXPECT_FALSE(flow.exitRequested());
    }
    EXPECT_TRUE(w.messages.empty());
    EXPECT_TRUE(w.questions.empty());
    EXPECT_TRUE(w.pickerCalls.empty());
    EXPECT_TRUE(w.shown.empty());
    // After the run the same actions work again.
    flow.save();
    // Exactly one question, from this save alone: the save during the run was dropped, not kept
    // for later.
    EXPECT_EQ(w.questions.size(), 1u);
}
