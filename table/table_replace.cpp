#include "table/table_replace.h"

#include "base/file_names.h"
#include "table/os_file.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace pelorix {

namespace fs = std::filesystem;

// The order of the moves, and why.
//
// A table is opened through its ".dbf", and its memo file is looked for
// beside it; a ".fpt" without its ".dbf" is read by no one. So the ".dbf"
// under the final name decides which table the name shows, and the memo
// file may change only while no ".dbf" is there: the old table leaves
// first, the new table arrives last.
//
//   step                       what the final name then holds
//   (start)                    the old pair
//   1  old .dbf  -> aside      the old memo alone, or nothing
//   2  old .fpt  -> aside      nothing
//   3  new .fpt  -> final      the new memo alone
//   4  new .dbf  -> final      the new pair
//
// Each step is one rename, done whole or not at all, and a step is taken
// only for a file that is there:
//   old with memo,    new with memo:     1 2 3 4
//   old with memo,    new without memo:  1 2 4   (the old memo must go too:
//                                                 it would stand beside the
//                                                 new table)
//   old without memo, new with memo:     1 3 4
//   old without memo, new without memo:  4 alone: the rename replaces the
//                                                 old ".dbf" in one step, so
//                                                 the name never lacks a table
//   no old table (a memo alone or nothing): 2 and 3 as they apply, then 4.
//
// A step that fails changes nothing; the steps done are then undone in the
// reverse order (the new memo leaves, the old memo returns, the old table
// returns last), which again moves a memo file only while no table is
// there. An undo step that fails ends the undo: the name then holds no
// table (or a memo alone), and the old files stay aside. A process that ends
// anywhere leaves one of the states above; its old files stay aside too.
//
// The ".cpg" (the code page the table declares) follows once the new ".dbf"
// is in place: the new one replaces the old in one rename, and an old one
// with no new one is removed. It never decides how a table of this program
// is read while the two disagree, since the table's own header mark wins
// over it (code_page_files.h); a ".cpg" that cannot follow is removed, so
// that none of the old table stays beside the new.

namespace {

struct Move {
    fs::path from, to;
};

bool moveFile(const Move& m, std::string& why) {
    const int err = os::sys().rename(m.from.c_str(), m.to.c_str());
    if (err != 0) why = std::error_code(err, std::system_category()).message();
    return err == 0;
}

// Undoes the first `done` moves, last first; stops at the first that fails.
void undo(const std::vector<Move>& moves, size_t done) {
    std::string ignored;
    while (done > 0) {
        const Move& m = moves[--done];
        if (!moveFile({m.to, m.from}, ignored)) return;
    }
}

// The new table's ".cpg" to its final name, or the old one away.
void followWithCpg(const fs::path& newCpg, const fs::path& finalCpg) {
    std::error_code ec;
    std::string why;
    if (fs::exists(newCpg, ec) && moveFile({newCpg, finalCpg}, why)) return;
    fs::remove(finalCpg, ec);
    fs::remove(newCpg, ec);
}

}  // namespace

bool replaceTablePair(const std::string& newBase, const std::string& finalBase, std::string& why) {
    const fs::path newDbf = resolvePath(newBase + ".dbf"), newFpt = resolvePath(newBase + ".fpt");
    const fs::path oldDbf = resolvePath(finalBase + ".dbf"), oldFpt = resolvePath(finalBase + ".fpt");
    const fs::path asideDbf = resolvePath(newBase + ".old.dbf"), asideFpt = resolvePath(newBase + ".old.fpt");
    std::error_code ec;
    const bool hadDbf = fs::exists(oldDbf, ec), hadFpt = fs::exists(oldFpt, ec);
    const bool newMemo = fs::exists(newFpt, ec);

    std::vector<Move> moves;
    if (hadFpt || newMemo) {
        if (hadDbf) moves.push_back({oldDbf, asideDbf});
        if (hadFpt) moves.push_back({oldFpt, asideFpt});
        if (newMemo) moves.push_back({newFpt, oldFpt});
    }
    moves.push_back({newDbf, oldDbf});
    for (size_t k = 0; k < moves.size(); ++k) {
        if (!moveFile(moves[k], why)) {
            undo(moves, k);
            return false;
        }
    }
    fs::remove(asideDbf, ec);
    fs::remove(asideFpt, ec);
    followWithCpg(resolvePath(newBase + ".cpg"), resolvePath(finalBase + ".cpg"));
    return true;
}

}  // namespace pelorix
