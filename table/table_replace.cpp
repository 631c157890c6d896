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
// The ".cpg" (the code page the table declares) moves just before step 4:
// the old one aside, then the new one to the final name, each when it is
// there; they are undone like the others. While they stand beside the old
// ".dbf" they decide nothing: a table's own header mark wins over its
// ".cpg" (code_page_files.h).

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
    const fs::path newCpg = resolvePath(newBase + ".cpg"), oldCpg = resolvePath(finalBase + ".cpg");
    const fs::path asideCpg = resolvePath(newBase + ".old.cpg");
    if (fs::exists(oldCpg, ec)) moves.push_back({oldCpg, asideCpg});
    if (fs::exists(newCpg, ec)) moves.push_back({newCpg, oldCpg});
    moves.push_back({newDbf, oldDbf});
    for (size_t k = 0; k < moves.size(); ++k) {
        if (!moveFile(moves[k], why)) {
            undo(moves, k);
            return false;
        }
    }
    fs::remove(asideDbf, ec);
    fs::remove(asideFpt, ec);
    fs::remove(asideCpg, ec);
    return true;
}

}  // namespace pelorix
