// Writes the seed corpus of the table file fuzzer: small valid tables made
// through the table operations, each packed as one fuzz input
// (table_input.h). Usage: make_table_seeds DIR
#include "base/day_number.h"
#include "base/error.h"
#include "base/value.h"
#include "fuzz/table_input.h"
#include "table/table_ops.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One structure entry in the order DBCREATE takes it: name, type, length, decimals.
Value field(const std::string& name, const std::string& type, int len, int dec = 0) {
    return Value(List{Value(name), Value(type), Value(len), Value(dec)});
}

using Row = std::vector<Value>;

// Creates the table in `work`, fills it and returns its files as one input.
std::string makeTable(const fs::path& work, const List& structure, const std::vector<Row>& rows,
                      bool deleteSecond = false, bool replaceMemos = false) {
    const std::string file = (work / "seed").string();
    // Each call reuses the name "seed", so the last table's files must go first. Otherwise the
    // memo file left by "memo" would still exist when "types", which has no M field, is packed,
    // and would be joined to it.
    for (const char* ext : {".dbf", ".fpt"}) fs::remove(work / (std::string("seed") + ext));
    // A false return is turned into an exception here, so that main handles it beside the table
    // layer's own ErrorBreak.
    if (!DBCREATE(Value(file), Value(structure), "DBFCDX")) throw std::runtime_error("DBCREATE failed");
    if (!DBUSEAREA(true, "DBFCDX", Value(file), "SEED")) throw std::runtime_error("DBUSEAREA failed");
    for (size_t r = 0; r < rows.size(); ++r) {
        DBAPPEND();
        // Fields are numbered from 1 and the row's values from 0. Values go in by position, so a
        // row must follow the order of the structure.
        for (size_t k = 0; k < rows[r].size(); ++k) FIELDPUT(static_cast<int>(k) + 1, rows[r][k]);
        // Index 1 is the second record; it is only marked as deleted and stays in the file, which
        // gives the corpus a set deletion mark.
        if (deleteSecond && r == 1) DBDELETE();
    }
    if (replaceMemos) {
        // Replacing values leaves free runs behind: the memo file gets its
        // free lists.
        DBGOTOP();
        // Matches names that begin with NOTE: in the "memo" seed, NOTES and NOTE2 of the first
        // record become "short", while ID keeps its number.
        for (int k = 1; k <= FCOUNT(); ++k)
            if (FIELDNAME(k).rfind("NOTE", 0) == 0) FIELDPUT(k, Value("short"));
    }
    // Closed before the files are read back, so that the bytes packed below are those of a
    // finished table.
    DBCLOSEAREA();
    const std::string memo = fs::exists(work / "seed.fpt") ? readFile(work / "seed.fpt") : std::string();
    return fuzz::joinInput(readFile(work / "seed.dbf"), memo);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_table_seeds DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    // The process number in the name keeps two runs at the same time from sharing a work
    // directory.
    const fs::path work = fs::temp_directory_path() / ("pelorix-seeds-" + std::to_string(::getpid()));
    fs::create_directories(work);

    struct Seed {
        std::string name, bytes;
    };
    std::vector<Seed> seeds;
    const Value day{Date{dayFromCalendar(2024, 3, 4)}};
    try {
        seeds.push_back({"plain", makeTable(work,
                                            {field("NAME", "C", 12), field("QTY", "N", 8, 2), field("BORN", "D", 8),
                                             field("OK", "L", 1)},
                                            {{Value("Ann"), Value(12.5), day, Value(true)},
                                             {Value("Bob"), Value(-0.5), Value(Date{0}), Value(false)},
                                             {Value("Cy"), Value(1234.567), day, Value(true)}},
                                            true)});
        // No rows at all: a table whose first position is already its end.
        seeds.push_back({"empty", makeTable(work, {field("NAME", "C", 5), field("N", "N", 3)}, {})});
        const std::string longMemo(300, 'x');
        // Mixes short, empty and 300-byte memos over two memo fields, then has the first record's
        // memos replaced.
        seeds.push_back({"memo", makeTable(work, {field("ID", "N", 4), field("NOTES", "M", 10), field("NOTE2", "M", 4)},
                                           {{Value(1), Value("first memo"), Value(longMemo)},
                                            {Value(2), Value(""), Value("b")},
                                            {Value(3), Value(longMemo), Value("")}},
                                           false, true)});
        // One record over many field types. The 15 values stand in the order of the 15 fields, so
        // a field added in the middle needs its value at the same place. C300 is longer than a
        // single length byte can express, and its value of 280 bytes reaches past 255 too.
        seeds.push_back(
            {"types", makeTable(work,
                                {field("I", "I", 4, 2), field("I8", "I", 8), field("B", "B", 8, 3), field("T", "T", 8),
                                 field("T4", "T", 4), field("AT", "@", 8), field("EQ", "=", 8), field("RV", "^", 8),
                                 field("AI", "+", 4), field("Q", "Q", 6), field("D3", "D", 3), field("D4", "D", 4),
                                 field("F", "F", 9, 3), field("Y", "Y", 8, 4), field("C300", "C", 300)},
                                {{Value(Number::floating(12.34)), Value(int64_t{-5}), Value(2.5),
                                  Value(DateTime{dayFromCalendar(2023, 1, 2), 3723004}), Value(DateTime{0, 1000}),
                                  Value(DateTime{dayFromCalendar(2000, 1, 1), 0}),
                                  Value(DateTime{dayFromCalendar(2000, 1, 1), 0}), Value(7), Value(1), Value("ab"),
                                  day, day, Value(-1.25), Value(3.5), Value(std::string(280, 'c'))}})});
    } catch (const ErrorBreak& e) {
        // Seeds are written only after all tables are made, so a failure here leaves no new seed
        // file in DIR.
        std::cerr << "make_table_seeds: " << e.what() << "\n";
        return 1;
    } catch (const std::runtime_error& e) {
        std::cerr << "make_table_seeds: " << e.what() << "\n";
        return 1;
    }

    // Header variants the system does not write but must read: visual
    // tables (with the memo flag where there are memo fields) and a
    // dBASE IV kind version byte.
    auto variant = [](std::string bytes, unsigned char version, unsigned char flags) {
        bytes[4] = static_cast<char>(version);  // first table byte follows the 4-byte length
        // Byte 28 of the table header holds the table flags; behind the length prefix it is byte
        // 32 of the input. The string came in by value, so the seed it was made from stays as it
        // was.
        bytes[4 + 28] = static_cast<char>(flags);
        return bytes;
    };
    // The loop below appends to seeds, which may move its elements and would also feed the
    // variants back in, so it walks a copy.
    const std::vector<Seed> base = seeds;
    for (const Seed& s : base) {
        const bool memo = s.name == "memo";
        seeds.push_back({s.name + "-visual", variant(s.bytes, 0x30, memo ? 0x02 : 0x00)});
        // Only the memo table gets this variant, which makes nine seeds in all: four made above,
        // four visual ones and this one.
        if (memo) seeds.push_back({s.name + "-dbase4", variant(s.bytes, 0x8B, 0x00)});
    }

    for (const Seed& s : seeds) {
        // Seeds of the same name are overwritten, so a second run renews the corpus; other files
        // in DIR are left alone.
        std::ofstream f(out / s.name, std::ios::binary | std::ios::trunc);
        f.write(s.bytes.data(), static_cast<std::streamsize>(s.bytes.size()));
    }
    // With an error code the removal does not throw: the corpus is already written, and a leftover
    // work directory should not fail the run.
    std::error_code ec;
    fs::remove_all(work, ec);
    std::cout << "make_table_seeds: " << seeds.size() << " seeds in " << out << "\n";
    return 0;
}
