// pelorix profile set --kind: the kinds offered, what each one proposes, and
// an unknown kind refused with the list named.
#include "run_pelorix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

// Each test gets its own folder, removed afterwards, and a password in the environment for every
// run; TearDown unsets it so that other tests in the same program do not inherit it.
class ProfileKinds : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-kinds-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ::setenv("PELORIX_PASSWORD", "pw", 1);
    }
    void TearDown() override {
        ::unsetenv("PELORIX_PASSWORD");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    clitest::Outcome pelorix(std::vector<std::string> args, const std::string& input = "") {
        // Put in front of the command, so each run uses the settings table in the test's folder.
        args.insert(args.begin(), {"-C", dir_.string()});
        return clitest::runPelorix(dir_, args, input);
    }

    fs::path dir_;
};

TEST_F(ProfileKinds, EachKindProposesItsPortAndCharset) {
    struct Case {
        // As typed on the command line; the cases show that letter case and surrounding blanks do
        // not matter.
        const char* given;
        const char* kind;
        const char* port;
        const char* charset;  // what the profile shows after the kind was set over "UTF8"
    } cases[] = {
        {"firebird", "FIREBIRD", "3050", "ISO8859_1"},
        {"MYSQL", "MYSQL", "3306", "UTF8"},
        {" oracle ", "ORACLE", "1521", "UTF8"},
        {"PostgreSQL", "POSTGRESQL", "5432", "UTF8"},
    };
    for (const Case& c : cases) {
        // Puts the charset back to UTF8 before each kind, so the result of the previous case does
        // not carry over. Firebird then replaces it with ISO8859_1, while the others leave it.
        clitest::Outcome r = pelorix({"profile", "set", "--charset", "UTF8", "--host", "h", "--database", "d",
                                      "--user", "u", "--password-stdin"},
                                     "pw\n");
        ASSERT_LE(r.status, 2) << r.out << r.err;
        // Only the kind is given, so a new port can come only from it: after Firebird's 3050,
        // MySQL has to bring 3306.
        r = pelorix({"profile", "set", "--kind", c.given, "--password-stdin"}, "pw\n");
        ASSERT_LE(r.status, 2) << c.given << r.out << r.err;
        r = pelorix({"profile"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("Tipo de Banco:     ") + c.kind + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("Porta de Conexão:  ") + c.port + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("CharSet:           ") + c.charset + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(ProfileKinds, AnUnknownKindIsRefusedWithTheKindsNamedAndNothingSaved) {
    // This first run creates the table, so there is a file to compare with.
    ASSERT_EQ(pelorix({"profile"}).status, 0);
    const std::string before = clitest::slurp(dir_ / "PELORIX.DBF");
    // MYSQL5 shows that a known beginning is not enough, and "" that an empty kind is refused too.
    for (const char* kind : {"sybase", "MYSQL5", ""}) {
        const clitest::Outcome r = pelorix({"profile", "set", "--kind", kind});
        EXPECT_EQ(r.status, 1) << kind;
        // The whole text is compared, with the kind repeated as typed; for "" two blanks stand
        // before the bracket.
        EXPECT_EQ(r.err, std::string("pelorix: tipo de banco desconhecido: ") + kind +
                             " (FIREBIRD, MYSQL, ORACLE ou POSTGRESQL)\n");
        EXPECT_EQ(clitest::slurp(dir_ / "PELORIX.DBF"), before) << kind;
    }
    const clitest::Outcome help = pelorix({"profile", "set", "--help"});
    EXPECT_EQ(help.status, 0);
    // Spacing and newline are part of the match, so a change to the help layout shows here.
    EXPECT_NE(help.out.find("--kind TEXT                 FIREBIRD, MYSQL, ORACLE or POSTGRESQL\n"), std::string::npos)
        << help.out;
}

}  // namespace
