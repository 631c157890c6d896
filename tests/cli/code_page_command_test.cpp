// Exports in a chosen code page against the real servers: the bytes in the
// file are those of Python's codec for the page ("?" for what it lacks, with
// the warning), the table declares the page (mark and ".cpg"), dbfread reads
// it right without being told, GDAL's ogrinfo takes the page from either
// declaration, and the view decodes it. Bad choices and bad declarations get
// a clear word.
#include "firebird_isql.h"
#include "run_pelorix.h"
#include "test_mariadb.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

using clitest::env;

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Returns standard output only. The exit status is dropped and a failed popen gives "", so a
// command that fails shows up in the caller as output that does not match.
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
    // Byte 29 of a DBF header is the code page mark, printed by hex() without padding (0x3, not
    // 0x03). The raw field is padded with blanks to its width, hence the rstrip before the
    // comparison. Only the first record is looked at, so the table needs at least one.
    const char* script =
        "import sys, dbfread\n"
        "path, page, text = sys.argv[1], 'cp' + sys.argv[2], sys.argv[3]\n"
        "mark = open(path, 'rb').read()[29]\n"
        "raw = list(dbfread.DBF(path, raw=True))[0]['TXT'].rstrip(b' ')\n"
        "want = text.encode(page, 'replace')\n"
        "told_nothing = list(dbfread.DBF(path))[0]['TXT']\n"
        "print(hex(mark), raw == want, told_nothing == want.decode(page))\n";
    // Standard error is merged into the result, so a Python traceback appears in the failed
    // comparison instead of being lost.
    return run("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + shellQuoted(script) + " " + shellQuoted(file.string()) +
               " " + std::to_string(page) + " " + shellQuoted(text) + " 2>&1");
}

// The readers scripts/setup.sh installs: a test needing them fails without them.
bool haveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0; }
bool haveOgrinfo() { return std::system("ogrinfo --version >/dev/null 2>&1") == 0; }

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
        dropFirebirdDatabase();
        ::unsetenv("PELORIX_PASSWORD");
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
            ::setenv("LC_ALL", "C.UTF-8", 1);
            const clitest::Outcome plain = pelorix({"view", "dbf/t.dbf"});
            ::setenv("LC_ALL", "C", 1);
            EXPECT_EQ(plain.status, 0) << plain.err;
            // The whole cell: blanks pad it, a line end follows the last.
            const size_t cell = plain.out.find(" " + decoded);
            EXPECT_TRUE(cell != std::string::npos && cell + 1 + decoded.size() < plain.out.size() &&
                        (plain.out[cell + 1 + decoded.size()] == ' ' || plain.out[cell + 1 + decoded.size()] == '\n'))
                << plain.out;
            EXPECT_EQ(plain.err, "");
            // GDAL reads the mark and the ".cpg" each on its own and prints
            // the text in UTF-8 (SHAPE_ENCODING would override both).
            const std::string gdal = run("env -u SHAPE_ENCODING ogrinfo -al -q -mdd SHAPEFILE " +
                                         shellQuoted((dir_ / "dbf" / "t.dbf").string()) + " 2>&1");
            const std::string cp = "CP" + std::to_string(c.page);
            EXPECT_NE(gdal.find("  CPG_VALUE=" + std::to_string(c.page) + "\n  ENCODING_FROM_CPG=" + cp +
                                "\n  ENCODING_FROM_LDID=" + cp + "\n"),
                      std::string::npos)
                << gdal;
            EXPECT_NE(gdal.find("  TXT (String) = " + decoded + "\n"), std::string::npos) << gdal;
        }
    }
    // A Firebird database of the test's own, made with isql-fb (UTF-8
    // script), and the profile for it in character set `charset`.
    void firebirdDatabase(const std::string& charset, const std::string& script) {
        fbPath_ = env("PELORIX_FIREBIRD_DIR") + "/clicp_" + std::to_string(::getpid()) + ".fdb";
        fbHost_ = env("PELORIX_FIREBIRD_HOST") + "/" + env("PELORIX_FIREBIRD_PORT");
        const std::string out =
            clitest::isql("create database '" + fbHost_ + ":" + fbPath_ + "' default character set UTF8;\n" + script);
        ASSERT_EQ(out.find("failed"), std::string::npos) << out;
        ::setenv("PELORIX_PASSWORD", env("PELORIX_FIREBIRD_PASSWORD").c_str(), 1);
        ASSERT_LE(pelorix({"profile", "set", "--kind", "FIREBIRD", "--host", fbHost_, "--database", fbPath_, "--user",
                           env("PELORIX_FIREBIRD_USER"), "--charset", charset, "--password-stdin"},
                          env("PELORIX_FIREBIRD_PASSWORD") + "\n")
                      .status,
                  2);
    }
    void dropFirebirdDatabase() {
        if (!fbPath_.empty()) clitest::isql("drop database;\n", "'" + fbHost_ + ":" + fbPath_ + "'");
        fbPath_.clear();
    }
    fs::path dir_;
    std::string fbHost_, fbPath_;
};

const std::string kPortuguese = "A\xC3\xA7\xC3\xA3o S\xC3\xA3o Paulo \xC3\xB1 \xC2\xBF \xE2\x82\xAC";  // Ação São Paulo ñ ¿ €
const std::string kCyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80";  // Привет мир

TEST_F(CodePageCommands, MySqlTextInEachPageAsPythonWritesIt) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    ASSERT_TRUE(haveDbfread()) << "needs python3-dbfread (scripts/setup.sh installs it)";
    ASSERT_TRUE(haveOgrinfo()) << "needs ogrinfo of gdal-bin (scripts/setup.sh installs it)";
    const std::string db = "dbfxt_clicp_" + std::to_string(::getpid());
    const clitest::MariaDbScratch scratch(db);
    ASSERT_TRUE(scratch.connected) << mysql_error(scratch.m);
    MYSQL* const m = scratch.m;
    for (const std::string sql : {"CREATE DATABASE " + db + " CHARACTER SET utf8mb4",
                                  "CREATE TABLE " + db + ".t (n int, txt varchar(30), other varchar(30))",
                                  "INSERT INTO " + db + ".t VALUES (1, '" + kPortuguese + "', '" + kCyrillic + "')"})
        ASSERT_EQ(mysql_query(m, sql.c_str()), 0) << mysql_error(m);
    saveProfile("MYSQL", "MYSQL", db);
    exportInEachPage(kPortuguese);
    // The default page counts what it lacks as the others do: the Cyrillic
    // letters of the other column, not a single one lost without a word.
    const clitest::Outcome r = pelorix({"export", "--quiet", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("coluna OTHER: 9 caractere(s) fora da p\xc3\xa1gina de c\xc3\xb3" "digo 1252"),
              std::string::npos)
        << r.err;
}

// The ASCII start of a text is passed over a word of eight bytes at a time:
// texts whose first other character begins in the last byte of a word, in
// the first byte of the next, past two words, and a text with none.
TEST_F(CodePageCommands, MySqlTextWhoseAccentsComeLateIsConvertedWhole) {
    if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    if (!haveDbfread()) GTEST_SKIP() << "needs python3-dbfread";
    const std::string db = "dbfxt_clicpl_" + std::to_string(::getpid());
    const clitest::MariaDbScratch scratch(db);
    ASSERT_TRUE(scratch.connected) << mysql_error(scratch.m);
    MYSQL* const m = scratch.m;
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

// Runs `sql` in database `dbname` of the test PostgreSQL; whether it did.
bool pgExec(const std::string& dbname, const std::string& sql) {
    const std::string conninfo = "host=" + env("PELORIX_PGSQL_HOST") + " port=" + env("PELORIX_PGSQL_PORT") +
                                 " user=" + env("PELORIX_PGSQL_USER") + " password=" + env("PELORIX_PGSQL_PASSWORD") +
                                 " dbname=" + dbname;
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
}

// A database of the test's own on the test PostgreSQL, dropped at the end.
struct PgDatabase {
    explicit PgDatabase(std::string n)
        : name(std::move(n)), created(pgExec(env("PELORIX_PGSQL_DATABASE"), "CREATE DATABASE " + name)) {}
    ~PgDatabase() { pgExec(env("PELORIX_PGSQL_DATABASE"), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"); }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;
    const std::string name;
    const bool created;
};

TEST_F(CodePageCommands, PostgreSqlCyrillicInEachPageAsPythonWritesIt) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    ASSERT_TRUE(haveDbfread()) << "needs python3-dbfread (scripts/setup.sh installs it)";
    ASSERT_TRUE(haveOgrinfo()) << "needs ogrinfo of gdal-bin (scripts/setup.sh installs it)";
    const PgDatabase scratch("dbfxt_clicp_" + std::to_string(::getpid()));
    ASSERT_TRUE(scratch.created);
    const std::string& db = scratch.name;
    ASSERT_TRUE(pgExec(db, "CREATE TABLE t (n int, txt varchar(30)); INSERT INTO t VALUES (1, '" + kCyrillic + " \xC3\xA7')"));
    saveProfile("POSTGRESQL", "PGSQL", db);
    exportInEachPage(kCyrillic + " \xC3\xA7");
}

// The field header of the n-th field (from 0) of a table file: its name and length.
std::pair<std::string, int> fieldHeader(const fs::path& file, size_t n) {
    const std::string t = readAll(file);
    const size_t at = 32 + 32 * n;
    if (t.size() < at + 32) return {};
    const std::string name = t.substr(at, 11);
    return {name.substr(0, name.find('\0')), static_cast<unsigned char>(t[at + 16])};
}

// Column names outside ASCII name their fields in the table's page, as
// Python's codec writes them ("?" for what the page lacks), in every page.
TEST_F(CodePageCommands, PostgreSqlFieldNamesInEachPageAsPythonWritesThem) {
    if (env("PELORIX_PGSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    const PgDatabase scratch("dbfxt_clicpn_" + std::to_string(::getpid()));
    ASSERT_TRUE(scratch.created);
    const std::string& db = scratch.name;
    const std::string names[] = {"pre\xC3\xA7o", "\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0"};  // preço, цена
    ASSERT_TRUE(pgExec(db, "CREATE TABLE t (\"" + names[0] + "\" int, \"" + names[1] + "\" int); INSERT INTO t VALUES (1, 2)"));
    saveProfile("POSTGRESQL", "PGSQL", db);
    for (const int page : {1252, 850, 1251}) {
        SCOPED_TRACE(page);
        std::vector<std::string> args{"export", "--quiet", "t"};
        if (page != 1252) args.insert(args.begin() + 2, {"--code-page", std::to_string(page)});
        const clitest::Outcome r = pelorix(args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (size_t k = 0; k < 2; ++k) {
            // Upper case for the ASCII letters only, as every field name.
            const std::string want = run(
                "/usr/bin/python3 -c " +
                shellQuoted("import sys; n=''.join(c.upper() if c.isascii() else c for c in sys.argv[1]); "
                            "sys.stdout.buffer.write(n.encode(sys.argv[2], 'replace'))") +
                " " + shellQuoted(names[k]) + " cp" + std::to_string(page));
            EXPECT_EQ(fieldHeader(dir_ / "dbf" / "t.dbf", k).first, want) << k;
        }
    }
}

// Firebird with a charset that has all of the text: no page chosen, the
// server delivers WIN1252 and the table declares it; a page chosen, the
// text is converted from UTF8 whatever the charset, the field of 30
// characters 30 bytes.
TEST_F(CodePageCommands, FirebirdTextInEachPageAsPythonWritesIt) {
    if (env("PELORIX_FIREBIRD_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    ASSERT_TRUE(haveDbfread()) << "needs python3-dbfread (scripts/setup.sh installs it)";
    ASSERT_TRUE(haveOgrinfo()) << "needs ogrinfo of gdal-bin (scripts/setup.sh installs it)";
    firebirdDatabase("WIN1252", "create table t (n integer, txt varchar(30));\n"
                                "insert into t values (1, '" + kPortuguese + "');\ncommit;\n");
    exportInEachPage(kPortuguese);
    EXPECT_EQ(fieldHeader(dir_ / "dbf" / "t.dbf", 1), std::make_pair(std::string("TXT"), 30));
}

// A charset that cannot carry Cyrillic (ISO8859_1), a table and a column
// named outside ASCII, a CHAR of characters two bytes long in UTF-8 and a
// text blob: in code page 850 the names and texts are Python's cp850 bytes,
// each field as many bytes as it has characters, and what 850 lacks is "?",
// counted in the log and the warning. OCTETS keep their bytes.
TEST_F(CodePageCommands, FirebirdConvertsNamesAndTextsWhateverTheCharset) {
    if (env("PELORIX_FIREBIRD_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
    ASSERT_TRUE(haveDbfread()) << "needs python3-dbfread (scripts/setup.sh installs it)";
    const std::string table = "tabel\xC3\xA3o", column = "pre\xC3\xA7o";  // tabelão, preço
    firebirdDatabase("ISO8859_1", "create table \"" + table + "\" (n integer, \"" + column +
                                      "\" char(4), txt varchar(20) character set win1251, memo blob sub_type text, bin varchar(4) character set octets);\n"
                                      "insert into \"" + table + "\" values (1, 'a\xC3\xA7\xC3\xA3o', '" + kCyrillic +
                                      "', '" + kPortuguese + " " + kCyrillic + "', 'a\xC3\xA7');\ncommit;\n");
    const clitest::Outcome r = pelorix({"export", "--quiet", "--code-page", "850", table});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const fs::path file = dir_ / "dbf" / (table + ".dbf");
    ASSERT_TRUE(fs::exists(file)) << r.err;
    EXPECT_EQ(readAll(dir_ / "dbf" / (table + ".cpg")), "850");
    EXPECT_EQ(fieldHeader(file, 1), std::make_pair(std::string("PRE\x87O"), 4));
    EXPECT_EQ(fieldHeader(file, 2), std::make_pair(std::string("TXT"), 20));
    EXPECT_EQ(fieldHeader(file, 4), std::make_pair(std::string("BIN"), 4));
    const char* script =
        "import sys, dbfread\n"
        "path, texts = sys.argv[1], sys.argv[2:]\n"
        "row = list(dbfread.DBF(path, raw=True))[0]\n"
        "got = [v.rstrip(b' ') for v in list(row.values())[1:3]]\n"
        "memo = list(dbfread.DBF(path, encoding='latin1'))[0]['MEMO'].encode('latin1')\n"
        "print([g == t.encode('cp850', 'replace') for g, t in zip(got + [memo], texts)], list(row.values())[4])\n";
    EXPECT_EQ(run("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + shellQuoted(script) + " " + shellQuoted(file.string()) +
                  " " + shellQuoted("a\xC3\xA7\xC3\xA3o") + " " + shellQuoted(kCyrillic) + " " +
                  shellQuoted(kPortuguese + " " + kCyrillic) + " 2>&1"),
              "[True, True, True] b'a\\xc3\\xa7 '\n");
    // Привет мир: 9 letters 850 lacks; the memo lacks its € too.
    const std::string log = clitest::slurp(dir_ / "sqlerror.log");
    for (const auto& [c, n] : {std::pair<std::string, std::string>{"TXT", "9"}, {"MEMO", "10"}}) {
        EXPECT_NE(r.err.find("coluna " + c + ": " + n + " caractere(s) fora da p\xc3\xa1gina de c\xc3\xb3" "digo 850"),
                  std::string::npos)
            << r.err;
        // The log names the table in the program's code page.
        EXPECT_NE(log.find("Characters outside code page 850 were written as ?\tTable : tabel\xE3o\tColumn : " + c +
                           "\tCount : " + n),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(r.err.find("coluna PRE"), std::string::npos) << r.err;
}

TEST_F(CodePageCommands, AnUnknownCodePageIsRefusedBeforeAnythingIsWritten) {
    // "12520" starts with the valid 1252 and "-850" ends in a valid 850, so a parser that took
    // only part of the value would let them through. 65001 is the Windows number for UTF-8. For
    // the empty value only the refusal is checked, not its wording.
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
    // A mark of 0x00 declares no page, and a cpg of nullopt means that no such file is written,
    // which differs from an empty one.
    struct Case {
        const char* what;
        unsigned char mark;
        std::optional<std::string> cpg;
        std::string shown;   // the cell, in UTF-8
        std::string notice;  // "" for none
    };
    // The same four bytes, 41 87 C6 6F, read in two pages: 87 and C6 are ç and ã in 850 but ‡ and
    // Æ in 1252. The cell shown therefore tells which page the view chose.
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
        // Builds the smallest useful table by hand: a 32-byte header, one 32-byte field
        // descriptor, the 0D that ends them, one record and the 1A at the end, 71 bytes in all.
        // The zero fill supplies the high bytes of the little-endian counts.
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
        // The blank before the A is the deletion mark of a live record; together with the four
        // characters it makes the record length of 5 set above.
        t += d + "\x0D" + " A\x87\xC6o" + "\x1A";
        std::ofstream(dir_ / "dbf" / "x.dbf", std::ios::binary) << t;
        // Every case reuses the name x, so the declaration left by the case before has to go, or a
        // case without one would be read by it.
        fs::remove(dir_ / "dbf" / "x.cpg");
        if (c.cpg) std::ofstream(dir_ / "dbf" / "x.cpg", std::ios::binary) << *c.cpg;
        ::setenv("LC_ALL", "C.UTF-8", 1);
        const clitest::Outcome v = pelorix({"view", "--csv", "dbf/x.dbf"});
        ::setenv("LC_ALL", "C", 1);  // back to the locale every test of this program runs in
        // A declaration that is contradicted, unknown or too big costs a notice, not the view: the
        // status stays 0 and the table is printed in full.
        EXPECT_EQ(v.status, 0) << c.what << v.err;
        EXPECT_EQ(v.out, "NOME\r\n" + c.shown + "\r\n") << c.what;
        if (std::string(c.notice).empty()) EXPECT_EQ(v.err, "") << c.what;
        else EXPECT_NE(v.err.find(c.notice), std::string::npos) << c.what << ": " << v.err;
    }
}

// Tables GDAL writes, declared as it declares them: by the mark 0x57 alone
// (its default, which names no page: read as 1252 with the notice), by a
// ".cpg" alone naming a page, or by a ".cpg" saying UTF-8. The view shows
// each cell as ogrinfo reads it.
TEST_F(CodePageCommands, TheViewReadsTablesOfGdalAsOgrinfoDoes) {
    ASSERT_TRUE(haveOgrinfo()) << "needs gdal-bin (scripts/setup.sh installs it)";
    std::ofstream(dir_ / "in.csv", std::ios::binary) << "id,nome\n1," << kPortuguese << "\n2,x " << kCyrillic << "\n";
    for (const std::string encoding : {"", "CP850", "CP1251", "UTF-8"}) {
        SCOPED_TRACE(encoding);
        const std::string out = (dir_ / ("out" + encoding)).string();
        run("env -u SHAPE_ENCODING ogr2ogr -f 'ESRI Shapefile' " +
            (encoding.empty() ? std::string() : "-lco ENCODING=" + encoding + " ") + shellQuoted(out) + " " +
            shellQuoted((dir_ / "in.csv").string()) + " 2>&1");
        std::istringstream gdal(run("env -u SHAPE_ENCODING ogrinfo -al -q " + shellQuoted(out + "/in.dbf") + " 2>&1"));
        std::string want = "id,nome\r\n";
        int id = 0;
        for (std::string line; std::getline(gdal, line);)
            if (line.rfind("  nome (String) = ", 0) == 0) want += std::to_string(++id) + "," + line.substr(18) + "\r\n";
        ASSERT_EQ(id, 2) << gdal.str();
        ::setenv("LC_ALL", "C.UTF-8", 1);
        const clitest::Outcome v = pelorix({"view", "--csv", out + "/in.dbf"});
        ::setenv("LC_ALL", "C", 1);
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(v.out, want);
        if (encoding.empty())
            EXPECT_NE(v.err.find("0x57 do cabe\xc3\xa7" "alho n\xc3\xa3o \xc3\xa9 conhecida; lido como 1252"), std::string::npos)
                << v.err;
        else
            EXPECT_EQ(v.err, "");
    }
}

// Tables of other programs that declare their page by a header mark alone,
// for every mark: where dbfread and GDAL, the readers that know the mark,
// agree on a page this program has, the view reads the text of that page as
// Python's codec decodes it and says nothing; any other mark is read as 1252
// with the notice. Each table holds every byte 0x80-0xFF its page defines.
TEST_F(CodePageCommands, TheViewReadsEveryMarkAsTheOtherReadersAgree) {
    ASSERT_TRUE(haveDbfread()) << "needs python3-dbfread (scripts/setup.sh installs it)";
    ASSERT_TRUE(haveOgrinfo()) << "needs ogrinfo of gdal-bin (scripts/setup.sh installs it)";
    const std::string refusal = pelorix({"export", "--code-page", "x"}).err;
    const size_t listed = refusal.find("aceitas: ");
    ASSERT_NE(listed, std::string::npos) << refusal;
    const std::string ours = refusal.substr(listed + 9, refusal.find('\n', listed) - listed - 9);
    // Writes m_XX.dbf for each mark and prints "mark<TAB>page (0: none)<TAB>text".
    const char* script =
        "import sys, os, struct, subprocess, unicodedata, dbfread\n"
        "folder, ours = sys.argv[1], {int(n) for n in sys.argv[2].split(', ')}\n"
        "def path(m): return os.path.join(folder, 'm_%02X.dbf' % m)\n"
        "def write(m, data):\n"
        "    hdr = bytearray(32); hdr[0] = 3; struct.pack_into('<IHH', hdr, 4, 1, 65, 1 + len(data)); hdr[29] = m\n"
        "    fd = bytearray(32); fd[0:3] = b'TXT'; fd[11] = ord('C'); fd[16] = len(data)\n"
        "    open(path(m), 'wb').write(bytes(hdr) + bytes(fd) + b'\\r ' + data + b'\\x1a')\n"
        "for m in range(1, 256): write(m, b'.')\n"
        "gdal, layer = {}, None\n"
        "out = subprocess.run(['ogrinfo', '-so', '-al', '-mdd', 'SHAPEFILE', folder], capture_output=True, text=True,\n"
        "                     env={k: v for k, v in os.environ.items() if k != 'SHAPE_ENCODING'}).stdout\n"
        "for line in out.splitlines():\n"
        "    if line.startswith('Layer name: '): layer = int(line[-2:], 16)\n"
        "    elif 'ENCODING_FROM_LDID=' in line: gdal[layer] = line.split('=', 1)[1].upper()\n"
        "for m in range(1, 256):\n"
        "    names = {n for n in (dbfread.DBF(path(m)).encoding.upper(), gdal.get(m)) if n not in (None, 'ASCII')}\n"
        "    name = names.pop() if len(names) == 1 else ''\n"
        "    page = int(name[2:]) if name.startswith('CP') and name[2:].isdigit() and int(name[2:]) in ours else 0\n"
        "    codec = 'cp%d' % (page or 1252)\n"
        "    data, text = b'', ''\n"
        "    for b in range(0x80, 0x100):\n"
        "        try: c = bytes([b]).decode(codec)\n"
        "        except UnicodeDecodeError: continue\n"
        "        if unicodedata.category(c) != 'Cc': data, text = data + bytes([b]), text + c\n"
        "    write(m, data + b'.')\n"
        "    print('%d\\t%d\\t%s.' % (m, page, text))\n";
    fs::create_directories(dir_ / "m");
    std::istringstream lines(run("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + shellQuoted(script) + " " +
                                 shellQuoted((dir_ / "m").string()) + " " + shellQuoted(ours) + " 2>&1"));
    int marks = 0, read = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const int mark = std::stoi(line.substr(0, tab1)), page = std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1));
        SCOPED_TRACE(mark);
        char name[16];
        std::snprintf(name, sizeof name, "m/m_%02X.dbf", mark);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        const clitest::Outcome v = pelorix({"view", "--csv", name});
        ::setenv("LC_ALL", "C", 1);
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(v.out, "TXT\r\n" + line.substr(tab2 + 1) + "\r\n") << page;
        if (page != 0) EXPECT_EQ(v.err, "");
        else EXPECT_NE(v.err.find("do cabe\xc3\xa7" "alho n\xc3\xa3o \xc3\xa9 conhecida; lido como 1252"), std::string::npos) << v.err;
        ++marks;
        read += page != 0;
    }
    EXPECT_EQ(marks, 255);
    EXPECT_GT(read, 0);
    EXPECT_LT(read, marks);
}

}  // namespace
