// The code page chosen for the working folder: kept in a file of its own
// beside PELORIX.DBF (which stays byte for byte as it was), read back by the
// next start in that folder only, and never the cause of a failure when the
// file is missing or damaged.
#include "app/code_page_choice.h"
#include "app/main_flow.h"
#include "app_test_support.h"
#include "scripted_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace pelorix;
using pelorix::testing::AppDirTest;
using pelorix::testing::ScriptedWindows;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += "\n  " + t;
    return all;
}

// The names in the folder, sorted.
std::vector<std::string> folderNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class CodePageChoiceTest : public AppDirTest {
protected:
    void SetUp() override {
        AppDirTest::SetUp();
        ::setenv("PELORIX_PASSWORD", "", 1);  // keep the desktop's credential store out of it
    }
    // A new start of the desktop's flow in the current folder.
    std::unique_ptr<MainWindowFlow> start() {
        auto flow = std::make_unique<MainWindowFlow>(w);
        EXPECT_TRUE(flow->startUp());
        return flow;
    }
    fs::path choiceFile() const { return dir_ / kCodePageChoiceFile; }

    ScriptedWindows w;
};

TEST_F(CodePageChoiceTest, TheChoiceIsRememberedForTheFolderBesideAnUnchangedSettingsTable) {
    std::unique_ptr<MainWindowFlow> flow = start();
    EXPECT_EQ(flow->codePage(), nullptr);  // the first start has no choice
    const std::string settings = readFile(dir_ / "PELORIX.DBF");

    flow->chooseCodePage(codePageByNumber(850));
    EXPECT_EQ(flow->codePage(), codePageByNumber(850));
    EXPECT_EQ(readFile(choiceFile()), "850\n");
    flow->chooseCodePage(codePageByNumber(1251));
    EXPECT_EQ(readFile(choiceFile()), "1251\n");
    EXPECT_TRUE(w.messages.empty()) << joined(w.messages);
    flow.reset();
    DBCLOSEALL();

    // The settings table is not touched, declares nothing, and gets no ".cpg".
    EXPECT_EQ(readFile(dir_ / "PELORIX.DBF"), settings);
    EXPECT_EQ(static_cast<unsigned char>(settings.at(29)), 0);
    EXPECT_EQ(folderNames(dir_), (std::vector<std::string>{kCodePageChoiceFile, "PELORIX.DBF", "dbf"}));

    EXPECT_EQ(start()->codePage(), codePageByNumber(1251));
    DBCLOSEALL();

    // Another folder has a choice of its own.
    const fs::path other = dir_ / "outra";
    fs::create_directory(other);
    fs::current_path(other);
    EXPECT_EQ(start()->codePage(), nullptr);
    DBCLOSEALL();
    fs::current_path(dir_);

    // No choice: the file goes, and the next start has none.
    flow = start();
    flow->chooseCodePage(nullptr);
    EXPECT_EQ(flow->codePage(), nullptr);
    EXPECT_FALSE(fs::exists(choiceFile()));
    flow.reset();
    DBCLOSEALL();
    EXPECT_EQ(start()->codePage(), nullptr);
    EXPECT_TRUE(w.messages.empty()) << joined(w.messages);
}

TEST_F(CodePageChoiceTest, AMissingOrDamagedFileMeansNoChoiceWithoutAWord) {
    struct Case {
        const char* what;
        std::string bytes;
        int page;  // 0: no choice
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"letters", "abc", 0},
        {"zero", "0", 0},
        {"a page without a mark", "65001", 0},
        {"a sign", "-850", 0},
        {"a number with a tail", "850abc", 0},
        {"two numbers", "850 1252", 0},
        {"a thousand digits", std::string(1000, '8'), 0},
        {"a thousand bytes after a page", "850" + std::string(997, ' '), 0},
        {"binary", std::string("\x00\xFF\xFE\x85\x30", 5), 0},
        {"a NUL inside", std::string("85\x00" "0", 4), 0},
        {"a page with a Windows line end", "1251\r\n", 1251},
        {"a page among blanks", "  866 \n", 866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(choiceFile(), c.bytes);
        EXPECT_EQ(rememberedCodePage(), c.page != 0 ? codePageByNumber(c.page) : nullptr);
        EXPECT_EQ(start()->codePage(), c.page != 0 ? codePageByNumber(c.page) : nullptr);
        DBCLOSEALL();
        EXPECT_EQ(readFile(choiceFile()), c.bytes);  // left as it is until the next choice
    }
    EXPECT_TRUE(w.messages.empty()) << joined(w.messages);

    // Names that are no regular file are not read (a pipe without a writer
    // would keep a read waiting for good).
    fs::remove(choiceFile());
    EXPECT_EQ(rememberedCodePage(), nullptr);  // missing
    ASSERT_EQ(::mkfifo(choiceFile().c_str(), 0600), 0);
    EXPECT_EQ(rememberedCodePage(), nullptr);
    fs::remove(choiceFile());
    fs::create_directory_symlink("/dev", choiceFile());
    EXPECT_EQ(rememberedCodePage(), nullptr);
    fs::remove(choiceFile());
    fs::create_symlink("/dev/zero", choiceFile());
    EXPECT_EQ(rememberedCodePage(), nullptr);
    fs::remove(choiceFile());
    fs::create_symlink(dir_ / "nowhere", choiceFile());
    EXPECT_EQ(rememberedCodePage(), nullptr);

    // A choice replaces the damaged file.
    fs::remove(choiceFile());
    writeFile(choiceFile(), "lixo");
    std::string why;
    EXPECT_TRUE(rememberCodePage(codePageByNumber(437), why)) << why;
    EXPECT_EQ(readFile(choiceFile()), "437\n");
}

TEST_F(CodePageChoiceTest, AChoiceThatCannotBeKeptIsSaidAndHoldsUntilTheEnd) {
    std::unique_ptr<MainWindowFlow> flow = start();
    flow->chooseCodePage(codePageByNumber(850));
    // A folder of that name takes the file's place: neither a new choice nor
    // forgetting one can be kept.
    fs::remove(choiceFile());
    fs::create_directory(choiceFile());
    writeFile(choiceFile() / "dentro", "x");
    const std::vector<std::string> before = folderNames(dir_);

    flow->chooseCodePage(codePageByNumber(1251));
    EXPECT_EQ(flow->codePage(), codePageByNumber(1251));
    flow->chooseCodePage(nullptr);
    EXPECT_EQ(flow->codePage(), nullptr);
    ASSERT_EQ(w.messages.size(), 2u) << joined(w.messages);
    for (const std::string& m : w.messages) {
        EXPECT_EQ(m.rfind("Não foi possível guardar a página de código escolhida para esta pasta (" +
                              std::string(kCodePageChoiceFile) + ": ",
                          0),
                  0u)
            << m;
        EXPECT_NE(m.find("ela vale até o programa ser fechado"), std::string::npos) << m;
    }
    // Nothing is left behind, and the folder's content is as it was.
    EXPECT_EQ(folderNames(dir_), before);
    EXPECT_EQ(readFile(choiceFile() / "dentro"), "x");
}

TEST_F(CodePageChoiceTest, TheListOffersNoChoiceFirstThenEveryPageWithItsName) {
    const std::vector<CodePageChoice> choices = codePageChoices();
    ASSERT_EQ(choices.size(), codePages().size() + 1);
    EXPECT_EQ(choices[0].page, nullptr);
    EXPECT_EQ(choices[0].text, "Padrão: 1252 (Firebird: conforme o CharSet)");
    for (size_t k = 0; k < codePages().size(); ++k) {
        const CodePageChoice& c = choices[k + 1];
        EXPECT_EQ(c.page, &codePages()[k]);
        const std::string number = std::to_string(codePages()[k].number());
        EXPECT_EQ(c.text.rfind(number + " - ", 0), 0u) << c.text;
        EXPECT_GT(c.text.size(), number.size() + 3 + 5) << c.text;  // a name follows the number
    }
    EXPECT_EQ(choices[3].text, "850 - DOS, Europa Ocidental");
}
