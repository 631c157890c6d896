// The code page a table declares: its header mark and the ".cpg" beside it,
// written for a page, read back by the rule that the mark wins, and carried
// along when a table is copied or replaced.
#include "table/code_page_files.h"
#include "table/table_ops.h"
#include "table/table_replace.h"
#include "table_test_support.h"

#include <filesystem>

#include <sys/stat.h>

namespace pelorix::tabletest {
namespace {

namespace fs = std::filesystem;

class CodePageFiles : public TableTest {
protected:
    // A table `name`.dbf with the given header mark, and a ".cpg" when given.
    void put(const std::string& name, unsigned char mark, std::optional<std::string> cpg) {
        std::string t = tableFile(0x03, {descriptor("NAME", 'C', 5)}, 6, {" abcde"});
        t[kCodePageMarkOffset] = static_cast<char>(mark);
        writeFile(path(name + ".dbf"), t);
        fs::remove(path(name + ".cpg"));
        if (cpg) writeFile(path(name + ".cpg"), *cpg);
    }
};

TEST_F(CodePageFiles, ANewTableDeclaresItsPageInTheHeaderAndInACpgFile) {
    ASSERT_TRUE(DBCREATE(Value("T"), sampleStructure(), "DBFCDX"));
    EXPECT_EQ(byteAt(bytes("T.dbf"), kCodePageMarkOffset), 0);  // the table layer alone declares nothing
    std::string why;
    ASSERT_TRUE(declareCodePage("T", *codePageByNumber(850), why)) << why;
    EXPECT_EQ(byteAt(bytes("T.dbf"), kCodePageMarkOffset), 0x02);
    EXPECT_EQ(bytes("T.cpg"), "850");
    // A record appended later rewrites the header and keeps the mark.
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Value("T"), "T", false, false));
    DBAPPEND();
    DBCLOSEAREA();
    EXPECT_EQ(byteAt(bytes("T.dbf"), kCodePageMarkOffset), 0x02);
    EXPECT_EQ(declaredCodePage("T").page, codePageByNumber(850));
    EXPECT_EQ(declaredCodePage("T").notice, "");
}

TEST_F(CodePageFiles, TheMarkWinsAndWhateverIsNotTakenIsSaid) {
    struct Case {
        const char* what;
        unsigned char mark;
        std::optional<std::string> cpg;
        int page;            // 0: none declared, read as 1252
        const char* notice;  // "" for none
    };
    const std::string huge(1000, '1');
    const Case cases[] = {
        {"nothing", 0x00, std::nullopt, 0, ""},
        {"mark alone", 0xC9, std::nullopt, 1251, ""},
        {"cpg alone", 0x00, "1251\r\n", 1251, ""},
        {"cpg as GDAL writes it", 0x00, "CP866", 866, ""},
        {"cpg windows name", 0x00, "windows-1250", 1250, ""},
        {"both agree", 0x02, "850", 850, ""},
        {"both disagree", 0x03, "1251",
         1252, "a marca do cabeçalho (0x03) diz página de código 1252, o arquivo .cpg diz 1251; vale a marca"},
        {"nonsense cpg", 0x00, "lixo\x01\xff", 0,
         "o arquivo .cpg não nomeia uma página de código conhecida; ignorado; lido como 1252"},
        {"utf-8 cpg", 0x00, "UTF-8", 0, ""},  // read as undeclared text, which keeps its UTF-8
        {"utf-8 cpg beside a mark", 0xC9, "utf8\n", 1251,
         "a marca do cabeçalho (0xC9) diz página de código 1251, o arquivo .cpg diz UTF-8; vale a marca"},
        {"utf-8 cpg beside an unknown mark", 0x57, "UTF-8", 0, ""},
        {"huge cpg", 0x00, huge, 0,
         "o arquivo .cpg é grande demais para nomear uma página de código; ignorado; lido como 1252"},
        {"nonsense cpg beside a mark", 0x65, "99999", 866,
         "o arquivo .cpg não nomeia uma página de código conhecida; ignorado"},
        {"unknown mark", 0x57, std::nullopt, 0,
         "a marca de página de código 0x57 do cabeçalho não é conhecida; lido como 1252"},
        {"unknown mark, cpg speaks", 0x57, "852", 852, ""},
        {"empty cpg", 0x00, "", 0, "o arquivo .cpg não nomeia uma página de código conhecida; ignorado; lido como 1252"},
        {"cpg saved with a byte order mark", 0x00, "\xEF\xBB\xBF" "1251\r\n", 1251, ""},
        {"cpg written as a C string", 0x00, std::string("1251\0\0", 6), 1251, ""},
        {"byte order mark alone", 0x00, "\xEF\xBB\xBF", 0,
         "o arquivo .cpg não nomeia uma página de código conhecida; ignorado; lido como 1252"},
        {"dBASE language driver", 0x26, std::nullopt, 866, ""},
        {"dBASE driver agreeing with the cpg", 0x37, "850", 850, ""},
        {"dBASE driver contradicting the cpg", 0x23, "1250",
         852, "a marca do cabeçalho (0x23) diz página de código 852, o arquivo .cpg diz 1250; vale a marca"},
    };
    for (const Case& c : cases) {
        put("T", c.mark, c.cpg);
        const DeclaredCodePage d = declaredCodePage("T");
        EXPECT_EQ(d.page, c.page == 0 ? nullptr : codePageByNumber(c.page)) << c.what;
        EXPECT_EQ(d.notice, c.notice) << c.what;
    }
}

// A pipe or a device named as the ".cpg" is not read (a pipe would wait for
// a writer that never comes): it counts as no ".cpg".
TEST_F(CodePageFiles, APipeOrDeviceInPlaceOfTheCpgIsNotRead) {
    put("T", 0xC9, std::nullopt);
    ASSERT_EQ(::mkfifo(path("T.cpg").c_str(), 0600), 0);
    EXPECT_EQ(declaredCodePage("T").page, codePageByNumber(1251));
    EXPECT_EQ(declaredCodePage("T").notice, "");
    fs::remove(path("T.cpg"));
    fs::create_symlink("/dev/zero", path("T.cpg"));
    EXPECT_EQ(declaredCodePage("T").page, codePageByNumber(1251));
}

TEST_F(CodePageFiles, ACopyTakesTheDeclarationAlong) {
    put("A", 0xC9, "1251");
    put("B", 0x00, "437");
    std::string why;
    ASSERT_TRUE(copyCodePageDeclaration("A", "B", why)) << why;
    EXPECT_EQ(byteAt(bytes("B.dbf"), kCodePageMarkOffset), 0xC9);
    EXPECT_EQ(bytes("B.cpg"), "1251");
    put("C", 0x00, std::nullopt);
    put("D", 0x00, "437");
    ASSERT_TRUE(copyCodePageDeclaration("C", "D", why)) << why;
    EXPECT_FALSE(fs::exists(path("D.cpg")));  // no stale ".cpg" beside a copy of a table without one
}

TEST_F(CodePageFiles, TheCpgFollowsTheTableThatReplacesAnother) {
    struct Case {
        std::optional<std::string> oldCpg, newCpg;
    };
    const Case cases[] = {{"1252", "850"}, {std::nullopt, "850"}, {"1252", std::nullopt}, {std::nullopt, std::nullopt}};
    fs::create_directories(path("w"));
    for (const Case& c : cases) {
        put("T", 0x03, c.oldCpg);
        put("w/N", 0x02, c.newCpg);
        std::string why;
        ASSERT_TRUE(replaceTablePair("w\\N", "T", why)) << why;
        EXPECT_EQ(byteAt(bytes("T.dbf"), kCodePageMarkOffset), 0x02);
        EXPECT_EQ(fs::exists(path("T.cpg")), c.newCpg.has_value());
        if (c.newCpg) {
            EXPECT_EQ(bytes("T.cpg"), *c.newCpg);
        }
        EXPECT_TRUE(fs::is_empty(path("w")));
    }
}

}  // namespace
}  // namespace pelorix::tabletest
