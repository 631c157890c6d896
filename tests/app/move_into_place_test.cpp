// Moving a finished table into place: under the table's name there is only
// ever the old pair, the new pair, or no table, whichever step fails or
// wherever the process ends.
#include "app/export_run.h"
#include "app_test_support.h"
#include "base/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace pelorix;
namespace fs = std::filesystem;

namespace {

struct Killed {};  // the process ending in the middle of the move

class MoveIntoPlace : public pelorix::testing::AppDirTest {
protected:
    // std::ofstream creates no folders, so without the work folder put() would write nothing and
    // report nothing.
    void SetUp() override {
        AppDirTest::SetUp();
        fs::create_directories(resolvePath(kExportWorkFolder));
    }
    static void put(const std::string& name, const std::string& text) { std::ofstream(resolvePath(name)) << text; }
    // An absent file gives nullopt, which stays distinct from an empty file and never equals an
    // expected text.
    static std::optional<std::string> get(const std::string& name) {
        if (!fs::exists(resolvePath(name))) return std::nullopt;
        return readFile(resolvePath(name));
    }
    // A move whose step `at` (1-based) fails or ends the process.
    static RenameStep stepping(int at, bool kill) {
        // The count sits behind a shared pointer because the lambda's captures are const and
        // because copies of the step must go on counting together.
        auto n = std::make_shared<int>(0);
        return [=](const fs::path& from, const fs::path& to, std::string& why) {
            // Only call number `at` is disturbed; later calls rename for real, so the move can
            // undo its work. With at = 2 the first rename happens, the second does not, and a
            // third can put a file back.
            if (++*n == at) {
                // The throw comes before this step's rename, so the disk holds just what the
                // earlier steps did.
                if (kill) throw Killed{};
                why = "injected failure";
                return false;
            }
            std::error_code ec;
            fs::rename(from, to, ec);
            return !ec;
        };
    }
};

TEST_F(MoveIntoPlace, NeverLeavesAMismatchedPair) {
    const std::string work = std::string(kExportWorkFolder) + "\\T", fin = "dbf\\T";
    struct Shape {
        bool oldMemo, newMemo;
    };
    // The shape without any memo is left out: a lone .dbf has no partner to mismatch.
    for (const Shape shape : {Shape{true, true}, Shape{true, false}, Shape{false, true}}) {
        // A shape whose move makes fewer than `at` renames is never interrupted and is then
        // checked as a finished move.
        for (int at = 1; at <= 5; ++at) {
            for (const bool kill : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "old memo " << shape.oldMemo << ", new memo " << shape.newMemo
                                                  << ", step " << at << (kill ? " killed" : " failed"));
                // A killed run leaves files wherever it stopped, so both folders are emptied
                // before each combination; subfolders of dbf stay.
                for (const auto& e : fs::directory_iterator(resolvePath("dbf")))
                    if (e.is_regular_file()) fs::remove(e.path());
                for (const auto& e : fs::directory_iterator(resolvePath(kExportWorkFolder))) fs::remove(e.path());
                put(fin + ".dbf", "old table");
                if (shape.oldMemo) put(fin + ".fpt", "old memo");
                put(work + ".dbf", "new table");
                if (shape.newMemo) put(work + ".fpt", "new memo");

                std::string why;
                bool moved = false, ended = false;
                try {
                    moved = moveTableIntoPlace(work, fin, why, stepping(at, kill));
                } catch (const Killed&) {
                    ended = true;
                }
                const auto dbf = get(fin + ".dbf"), fpt = get(fin + ".fpt");
                // The table's text decides which memo is right. With an old memo and no new one,
                // "new table" beside a remaining "old memo" fails here.
                if (dbf == "new table") {
                    EXPECT_EQ(fpt, shape.newMemo ? std::optional<std::string>("new memo") : std::nullopt);
                } else if (dbf == "old table") {
                    EXPECT_EQ(fpt, shape.oldMemo ? std::optional<std::string>("old memo") : std::nullopt);
                } else {
                    EXPECT_FALSE(dbf.has_value());  // no table under the name: nothing mismatched
                }
                // A killed run is exempt, because the old pair need not be back after it.
                if (!ended && !moved) {
                    // A failed step puts the old pair back.
                    EXPECT_EQ(dbf, "old table");
                    EXPECT_EQ(why, "injected failure");
                }
                if (moved) {
                    EXPECT_EQ(dbf, "new table");
                }
            }
        }
    }
}

TEST_F(MoveIntoPlace, ReplacesTheOldPairAndLeavesNothingBehind) {
    const std::string work = std::string(kExportWorkFolder) + "\\T", fin = "dbf\\T";
    put(fin + ".dbf", "old table");
    put(fin + ".fpt", "old memo");
    put(work + ".dbf", "new table");
    std::string why;
    ASSERT_TRUE(moveTableIntoPlace(work, fin, why)) << why;
    EXPECT_EQ(get(fin + ".dbf"), "new table");
    EXPECT_FALSE(get(fin + ".fpt").has_value());  // the new table has no memo fields
    // Neither the new files nor an old pair set aside during the move may remain here.
    EXPECT_TRUE(fs::is_empty(resolvePath(kExportWorkFolder)));
}

}  // namespace
