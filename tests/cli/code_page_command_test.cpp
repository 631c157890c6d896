// Exports in a chosen code page against the real servers: the bytes in the
// file are those of Python's codec for the page ("?" for what it lacks, with
// the warning), the table declares the page (mark and ".cpg"), dbfread reads
// it right without being told, and the view decodes it. Bad choices and bad
// declarations get a clear word.
#include "run_pelorix.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string run(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Python as the oracle: the header mark, whether field TXT holds exactly
// Python's codec bytes of `text` for the page (errors replaced by "?"), and
// whether dbfread, told nothing, reads it as those bytes decode.
std::string oracle(const fs::path& file, int page, const std::string& text) {
    const char* script =
        "import sys, dbfread\n"
        "path, page, text = sys.argv[1], 'cp' + sys.argv[2], sys.argv[3]\n"
        "mark = open(path, 'rb').read()[29]\n"
        "raw = list(dbfread.DBF(path, raw=True))[0]['TXT'].rstrip(b' ')\n"
        "want = text.encode(page, 'replace')\n"
        "told_nothing = list(dbfread.DBF(path))[0]['TXT']\n"
        "print(hex(mark), raw == want, told_nothing == want.decode(page))\n";
    return run("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + shellQuoted(script) + " " + shellQuoted(file.string()) +
               " " + std::to_string(page) + " " + shellQuoted(text) + " 2>&1");
}

bool haveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0; }

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CodePageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    clitest::Outcome pelorix(const std::vector<std::string>& args, const std::string& input = "") {
        return clitest::runPelorix(dir_, args, input);
    }
    void saveProfile(const std::string& kind, const std::string& prefix, const std::string& db) {
        const std::string p = "PELORIX_" + prefix + "_";
        ::setenv("PELORIX_PASSWORD", env((p + "PASSWORD").c_str()).c_str(), 1);
        ASSERT_LE(pelorix({"profile", "set", "--kind", kind, "--host", env((p + "HOST").c_str()), "--port",
                           env((p + "PORT").c_str()), "--database", db, "--user", env((p + "USER").c_str()),
                           "--password-stdin"},
                          env((p + "PASSWORD").c_str()) + "\n")
                      .status,
                  2);
    }
    // Exports table t with each page and checks it against the oracle.
    void exportInEachPage(const std::string& text) {
        struct Case {
            std::vector<std::string> option;
            int page;
            const char* mark;
        };
        const Case cases[] = {{{}, 1252, "0x3"}, {{"--code-page", "850"}, 850, "0x2"}, {{"--code-page", "1251"}, 1251, "0xc9"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.page);
            std::vector<std::string> args{"export", "--quiet"};
            args.insert(args.end(), c.option.begin(), c.option.end());
            args.push_back("t");
            const clitest::Outcome r = pelorix(args);
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string python = run("/usr/bin/python3 -c " +
                                           shellQuoted("import sys; t=sys.argv[1]; print(sum(1 for ch in t if "
                                                       "ch.encode(sys.argv[2], 'replace') == b'?'))") +
                                           " " + shellQuoted(text) + " cp" + std::to_string(c.page));
            const int lacking = std::stoi(python);
            const std::string warning = "coluna TXT: " + std::to_string(lacking) +
                                        " caractere(s) fora da p\xc3\xa1gina de c\xc3\xb3" "digo " + std::to_string(c.page);
            EXPECT_EQ(r.err.find(warning) != std::string::npos, lacking > 0) << r.err;
            EXPECT_EQ(readAll(dir_ / "dbf" / "t.cpg"), std::to_string(c.page));
            EXPECT_EQ(oracle(dir_ / "dbf" / "t.dbf", c.page, text), std::string(c.mark) + " True True\n");
            // The view decodes by the declaration, for a UTF-8 terminal.
            ::setenv("LC_ALL", "C.UTF-8", 1);
            const clitest::Outcome v = pelorix({"view", "--csv", "dbf/t.dbf"});
            ::setenv("LC_ALL", "C", 1);  // back to the locale every test of this program runs in
            const std::string decoded = run("/usr/bin/python3 -c " +
                                            shellQuoted("import sys; p='cp'+sys.argv[2]; "
                                                        "sys.stdout.write(sys.argv[1].encode(p,'replace').decode(p))") +
                                            " " + shellQuoted(text) + " " + std::to_string(c.page));
            EXPECT_NE(v.out.find("\r\n1," + decoded), std::string::npos) << v.out;
        }
    }
    fs::path dir_;
};

const std::string kPortuguese = "A\xC3\xA7\xC3\xA3o S\xC3\xA3o Paulo \xC3\xB1 \xC2\xBF \xE2\x82\xAC";  // Ação São Paulo ñ ¿ €
const std::string kCyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80";  // Привет мир

TEST_F(CodePageCommands, MySqlTextInEachPageAsPythonWritesIt) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    if (!haveDbfread()) GTEST_SKIP() << "needs python3-dbfread";
    const std::string db = "dbfxt_clicp_" + std::to_string(::getpid());
    MYSQL* m = mysql_init(nullptr);
    ASSERT_EQ(mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4"), 0);
    ASSERT_TRUE(mysql_real_connect(m, env("PELORIX_MYSQL_HOST").c_str(), env("PELORIX_MYSQL_USER").c_str(),
                                   env("PELORIX_MYSQL_PASSWORD").c_str(), nullptr,
                                   static_cast<unsigned>(std::stoul(env("PELORIX_MYSQL_PORT"))), nullptr, 0))
        << mysql_error(m);
    struct Drop {
        MYSQL* m;
        std::string db;
        ~Drop() {
            mysql_query(m, ("DROP DATABASE IF EXISTS " + db).c_str());
            mysql_close(m);
        }
    } drop{m, db};
    for (const std::string sql : {"CREATE DATABASE " + db + " CHARACTER SET utf8mb4",
                                  "CREATE TABLE " + db + ".t (n int, txt varchar(30), other varchar(30))",
                                  "INSERT INTO " + db + ".t VALUES (1, '" + kPortuguese + "', '" + kCyrillic + "')"})
        ASSERT_EQ(mysql_query(m, sql.c_str()), 0) << mysql_error(m);
    saveProfile("MYSQL", "MYSQL", db);
    exportInEachPage(kPortuguese);
}

// The ASCII start of a text is passed over a word of eight bytes at a time:
// texts whose first other character begins in the last byte of a word, in
// the first byte of the next, past two words, and a text with none.
TEST_F(CodePageCommands, MySqlTextWhoseAccentsComeLateIsConvertedWhole) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    if (!haveDbfread()) GTEST_SKIP() << "needs python3-dbfread";
    const std::string db = "dbfxt_clicpl_" + std::to_string(::getpid());
    MYSQL* m = mysql_init(nullptr);
    ASSERT_EQ(mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4"), 0);
    ASSERT_TRUE(mysql_real_connect(m, env("PELORIX_MYSQL_HOST").c_str(), env("PELORIX_MYSQL_USER").c_str(),
                                   env("PELORIX_MYSQL_PASSWORD").c_str(), nullptr,
                                   static_cast<unsigned>(std::stoul(env("PELORIX_MYSQL_PORT"))), nullptr, 0))
        << mysql_error(m);
    struct Drop {
        MYSQL* m;
        std::string db;
        ~Drop() {
            mysql_query(m, ("DROP DATABASE IF EXISTS " + db).c_str());
            mysql_close(m);
        }
    } drop{m, db};
    ASSERT_EQ(mysql_query(m, ("CREATE DATABASE " + db + " CHARACTER SET utf8mb4").c_str()), 0) << mysql_error(m);
    saveProfile("MYSQL", "MYSQL", db);
    const std::string texts[] = {
        "1234567\xC3\xA7\xC3\xA3o",                             // 7 ASCII bytes, then çã
        "12345678\xC3\xA7 \xE2\x82\xAC",                        // 8, then ç € (not in 850)
        "Observacao 1234567: a\xC3\xA7\xC3\xA3o \xC3\xB1",    // 21, then çã ñ
        "Observacao sem acentos de 29 b",                       // none
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const std::string sql : {"DROP TABLE IF EXISTS " + db + ".t",
                                      "CREATE TABLE " + db + ".t (n int, txt varchar(30))",
                                      "INSERT INTO " + db + ".t VALUES (1, '" + text + "')"})
            ASSERT_EQ(mysql_query(m, sql.c_str()), 0) << mysql_error(m);
        exportInEachPage(text);
    }
}

TEST_F(CodePageCommands, PostgreSqlCyrillicInEachPageAsPythonWritesIt) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    if (!haveDbfread()) GTEST_SKIP() << "needs python3-dbfread";
    const std::string db = "dbfxt_clicp_" + std::to_string(::getpid());
    auto exec = [](const std::string& dbname, const std::string& sql) {
        const std::string conninfo = "host=" + env("PELORIX_PGSQL_HOST") + " port=" + env("PELORIX_PGSQL_PORT") +
                                     " user=" + env("PELORIX_PGSQL_USER") + " password=" +
                                     env("PELORIX_PGSQL_PASSWORD") + " dbname=" + dbname;
        PGconn* c = PQconnectdb(conninfo.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        PQfinish(c);
        return ok;
    };
    ASSERT_TRUE(exec(env("PELORIX_PGSQL_DATABASE"), "CREATE DATABASE " + db));
    struct Drop {
        std::function<bool(const std::string&, const std::string&)> exec;
        std::string db;
        ~Drop() { exec(env("PELORIX_PGSQL_DATABASE"), "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)"); }
    } drop{exec, db};
    ASSERT_TRUE(exec(db, "CREATE TABLE t (n int, txt varchar(30)); INSERT INTO t VALUES (1, '" + kCyrillic + " \xC3\xA7')"));
    saveProfile("POSTGRESQL", "PGSQL", db);
    exportInEachPage(kCyrillic + " \xC3\xA7");
}

TEST_F(CodePageCommands, AnUnknownCodePageIsRefusedBeforeAnythingIsWritten) {
    for (const std::string bad : {"999", "65001", "abc", "", "-850", "12520"}) {
        const clitest::Outcome r = pelorix({"export", "--all", "--code-page", bad});
        EXPECT_NE(r.status, 0) << bad;
        if (!bad.empty())
            EXPECT_NE(r.err.find("p\xc3\xa1gina de c\xc3\xb3" "digo desconhecida: " + bad + "; aceitas: 437, 737, 850"),
                      std::string::npos)
                << r.err;
        // Not even the settings table or the folder dbf.
        EXPECT_FALSE(fs::exists(dir_ / "dbf")) << bad;
        for (const std::string& f : clitest::fileNamesIn(dir_)) EXPECT_EQ(f.find(".DBF"), std::string::npos) << f;
    }
}

// A table of another program: "Ação" in code page 850, declared in
// different ways.
TEST_F(CodePageCommands, TheViewFollowsTheDeclarationAndSaysWhatItDidNotTake) {
    struct Case {
        const char* what;
        unsigned char mark;
        std::optional<std::string> cpg;
        std::string shown;   // the cell, in UTF-8
        std::string notice;  // "" for none
    };
    const std::string asCp850 = "A\xC3\xA7\xC3\xA3o", asCp1252 = "A\xE2\x80\xA1\xC3\x86o";  // ‡Æ
    const Case cases[] = {
        {"mark", 0x02, std::nullopt, asCp850, ""},
        {"cpg", 0x00, "850", asCp850, ""},
        {"nothing", 0x00, std::nullopt, asCp1252, ""},
        {"contradicting cpg", 0x02, "1251", asCp850, "vale a marca"},
        {"nonsense cpg", 0x00, "\x01\x02zz", asCp1252, "não nomeia uma página de código conhecida; ignorado; lido como 1252"},
        {"huge cpg", 0x00, std::string(1000, '8'), asCp1252, "grande demais"},
    };
    fs::create_directories(dir_ / "dbf");
    for (const Case& c : cases) {
        std::string t(32, '\0');
        t[0] = 0x03;
        t[4] = 1;                    // one record
        t[8] = 65;                   // header: 32 + 32 + 1
        t[10] = 5;                   // record: deletion mark + C4
        t[29] = static_cast<char>(c.mark);
        std::string d(32, '\0');
        d.replace(0, 4, "NOME");
        d[11] = 'C';
        d[16] = 4;
        t += d + "\x0D" + " A\x87\xC6o" + "\x1A";
        std::ofstream(dir_ / "dbf" / "x.dbf", std::ios::binary) << t;
        fs::remove(dir_ / "dbf" / "x.cpg");
        if (c.cpg) std::ofstream(dir_ / "dbf" / "x.cpg", std::ios::binary) << *c.cpg;
        ::setenv("LC_ALL", "C.UTF-8", 1);
        const clitest::Outcome v = pelorix({"view", "--csv", "dbf/x.dbf"});
        ::setenv("LC_ALL", "C", 1);  // back to the locale every test of this program runs in
        EXPECT_EQ(v.status, 0) << c.what << v.err;
        EXPECT_EQ(v.out, "NOME\r\n" + c.shown + "\r\n") << c.what;
        if (std::string(c.notice).empty()) EXPECT_EQ(v.err, "") << c.what;
        else EXPECT_NE(v.err.find(c.notice), std::string::npos) << c.what << ": " << v.err;
    }
}

}  // namespace
