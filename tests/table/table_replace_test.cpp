// Replacing a table pair: under the table's name there is only ever the old
// pair, the new pair, or no table, whichever step fails or wherever the
// process ends, and the old table is never lost on the way.
#include "table/table_replace.h"
#include "pair_faults.h"
#include "table_test_support.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace pelorix::tabletest {
namespace {

namespace fs = std::filesystem;

const std::string kWork = "dbf\\.work\\T", kFinal = "dbf\\T";

class ReplaceTablePair : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        fs::create_directories(path("dbf") / ".work");
    }
    void clear() {
        for (const auto& e : fs::directory_iterator(path("dbf")))
            if (e.is_regular_file()) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(path("dbf") / ".work")) fs::remove(e.path());
    }
};

// What lies under the table's name before, and what the finished table is.
struct Shape {
    bool oldTable, oldMemo, newMemo;
};

std::ostream& operator<<(std::ostream& os, const Shape& s) {
    return os << (s.oldTable ? "old table" : "no old table") << (s.oldMemo ? " with memo" : " without memo")
              << ", new table" << (s.newMemo ? " with memo" : " without memo");
}

Pair oldPairOf(const Shape& s) {
    return {s.oldTable ? std::optional<std::string>("old table") : std::nullopt,
            s.oldMemo ? std::optional<std::string>("old memo") : std::nullopt};
}
Pair newPairOf(const Shape& s) {
    return {"new table", s.newMemo ? std::optional<std::string>("new memo") : std::nullopt};
}

TEST_F(ReplaceTablePair, NeverLeavesAMismatchedPairNorLosesTheOldOne) {
    const Shape shapes[] = {{true, true, true},   {true, true, false},  {true, false, true}, {true, false, false},
                            {false, true, true},  {false, true, false}, {false, false, true}, {false, false, false}};
    for (const Shape& shape : shapes) {
        const Pair oldPair = oldPairOf(shape), newPair = newPairOf(shape);
        // A run without faults counts the moves: each is a point to fail at.
        clear();
        putPair(kFinal, oldPair);
        putPair(kWork, newPair);
        std::string why;
        int moves = 0;
        {
            RenameFaults none(0, Fault::FailOnce);
            ASSERT_TRUE(replaceTablePair(kWork, kFinal, why)) << shape << ": " << why;
            moves = none.count;
        }
        EXPECT_EQ(holds(pairAt(kFinal), oldPair, newPair), Holds::NewPair) << shape;
        EXPECT_TRUE(fs::is_empty(path("dbf") / ".work")) << shape;  // the old files went away

        for (int at = 1; at <= moves; ++at) {
            for (const Fault fault : {Fault::FailOnce, Fault::FailFromThen, Fault::EndProcess}) {
                SCOPED_TRACE(::testing::Message() << shape << ", move " << at << " of " << moves << " "
                                                  << faultName(fault));
                clear();
                putPair(kFinal, oldPair);
                putPair(kWork, newPair);
                bool replaced = false, ended = false;
                why.clear();
                try {
                    RenameFaults faults(at, fault);
                    replaced = replaceTablePair(kWork, kFinal, why);
                } catch (const ProcessEnded&) {
                    ended = true;
                }
                const Pair now = pairAt(kFinal), aside = pairAt(kWork + ".old");
                const Holds h = holds(now, oldPair, newPair);
                EXPECT_NE(h, Holds::Mismatched);
                EXPECT_FALSE(replaced);  // every fault lies on the way
                if (!ended) {
                    EXPECT_EQ(why, injectedReason());
                }
                if (fault == Fault::FailOnce) {
                    // Put back as it was: the old files under the name, the new ones in the work folder.
                    EXPECT_TRUE(now.dbf == oldPair.dbf && now.fpt == oldPair.fpt);
                    EXPECT_EQ(holds(pairAt(kWork), oldPair, newPair), Holds::NewPair);
                    EXPECT_FALSE(aside.dbf || aside.fpt);
                }
                // Each old file is under the name or aside, never gone.
                EXPECT_TRUE(!oldPair.dbf || now.dbf == oldPair.dbf || aside.dbf == oldPair.dbf);
                EXPECT_TRUE(!oldPair.fpt || now.fpt == oldPair.fpt || aside.fpt == oldPair.fpt);
            }
        }
    }
}

TEST_F(ReplaceTablePair, ReplacesTheOldPairAndLeavesNothingBehind) {
    putPair(kFinal, {"old table", "old memo"});
    putPair(kWork, {"new table", std::nullopt});
    std::string why;
    ASSERT_TRUE(replaceTablePair(kWork, kFinal, why)) << why;
    EXPECT_EQ(fileBytes(kFinal + ".dbf"), "new table");
    EXPECT_FALSE(fileBytes(kFinal + ".fpt").has_value());  // the new table has no memo fields
    EXPECT_TRUE(fs::is_empty(path("dbf") / ".work"));
}

TEST_F(ReplaceTablePair, FindsTheOldFilesWithoutRegardToCase) {
    writeFile(path("dbf") / "T.DBF", "old table");
    writeFile(path("dbf") / "T.FPT", "old memo");
    putPair("dbf\\.work\\t", {"new table", "new memo"});
    std::string why;
    ASSERT_TRUE(replaceTablePair("dbf\\.work\\t", "dbf\\t", why)) << why;
    // The new files took the old files' names: no second pair beside them.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path("dbf")))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"T.DBF", "T.FPT"}));
    EXPECT_EQ(readFile(path("dbf") / "T.DBF"), "new table");
    EXPECT_EQ(readFile(path("dbf") / "T.FPT"), "new memo");
}

TEST_F(ReplaceTablePair, AMissingFinishedTableIsAnErrorAndTheOldPairStays) {
    putPair(kFinal, {"old table", "old memo"});
    std::string why;
    EXPECT_FALSE(replaceTablePair(kWork, kFinal, why));
    EXPECT_EQ(why, std::error_code(ENOENT, std::system_category()).message());
    EXPECT_EQ(fileBytes(kFinal + ".dbf"), "old table");
    EXPECT_EQ(fileBytes(kFinal + ".fpt"), "old memo");
    EXPECT_TRUE(fs::is_empty(path("dbf") / ".work"));
}

}  // namespace
}  // namespace pelorix::tabletest
