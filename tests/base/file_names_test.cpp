#include "base/file_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelorix;

class FileNames : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("pelorix_fn_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Dbf");
        std::ofstream(dir_ / "Dbf" / "Pelorix.DBF") << "x";
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path old_, dir_;
};

TEST_F(FileNames, ExistingNamesAreMatchedWithoutRegardToCase) {
    EXPECT_EQ(resolvePath("dbf\\pelorix.dbf"), dir_ / "Dbf" / "Pelorix.DBF");
    EXPECT_EQ(resolvePath("DBF/PELORIX.DBF"), dir_ / "Dbf" / "Pelorix.DBF");
    // A new file keeps the case given; the existing directory is still found.
    EXPECT_EQ(resolvePath("dbf\\New.dbf"), dir_ / "Dbf" / "New.dbf");
}

TEST_F(FileNames, DriveAndCurrentDirectoryRebuildEachOther) {
    const std::string full = currentDrive() + ":\\" + currentDirectory();
    EXPECT_EQ(resolvePath(full), dir_);
    EXPECT_EQ(resolvePath(full + "\\DBF\\pelorix.dbf"), dir_ / "Dbf" / "Pelorix.DBF");
    EXPECT_EQ(resolvePath("C:dbf"), dir_ / "Dbf");  // drive without separator: relative
    EXPECT_EQ(systemName(dir_), full);
}

TEST(FileNameParts, ExtensionsAndBaseNames) {
    EXPECT_EQ(baseName("C:\\a\\b\\x.dbf"), "x.dbf");
    EXPECT_EQ(baseName("C:x.dbf"), "x.dbf");
    EXPECT_EQ(extensionOf("dbf\\x.dbf"), ".dbf");
    EXPECT_EQ(extensionOf("dir.d\\x"), "");
    EXPECT_EQ(extensionOf(".hidden"), "");
    EXPECT_EQ(withDefaultExtension("dbf\\TEMP", ".dbf"), "dbf\\TEMP.dbf");
    EXPECT_EQ(withDefaultExtension("dbf\\TEMP.DBF", ".dbf"), "dbf\\TEMP.DBF");
    EXPECT_EQ(withExtension("dbf\\x.dbf", ".fpt"), "dbf\\x.fpt");
    EXPECT_EQ(stripExtension("a.b\\c"), "a.b\\c");
}

TEST(FileNameMapping, ComponentsGoToDiskInUtf8AndComeBackInTheCodePage) {
    struct Case {
        std::string system, real;
    };
    const Case cases[] = {
        {"PELORIX.DBF", "PELORIX.DBF"},                      // ASCII: the same bytes
        {"tabel\xE3o.dbf", "tabel\xC3\xA3o.dbf"},           // tabelão
        {"A\xC7\xC3O.DBF", "A\xC3\x87\xC3\x83O.DBF"},       // AÇÃO
        {"pre\xE7o\x80.fpt", "pre\xC3\xA7o\xE2\x82\xAC.fpt"},  // preço€
        {"x\x81y", "x\xC2\x81y"},                            // a hole of the code page: its control
    };
    for (const Case& c : cases) {
        EXPECT_EQ(realFileName(c.system), c.real) << c.system;
        EXPECT_EQ(systemFileName(c.real), c.system) << c.system;
    }
    // Names on disk that are not UTF-8 of the code page's characters keep
    // their bytes: one an older version wrote in code page 1252, one with a
    // character the code page lacks, one with a malformed sequence.
    for (const std::string kept : {"velh\xE3.dbf", "\xE6\x97\xA5.dbf", "a\xC3(.dbf"})
        EXPECT_EQ(systemFileName(kept), kept) << kept;
}

TEST(FileNameMapping, TypedPathsMapEveryComponentAndKeepTheSeparators) {
    struct Case {
        std::string typed, system;
    };
    const Case cases[] = {
        {"dbf/itens.dbf", "dbf/itens.dbf"},
        {"dbf\\itens.dbf", "dbf\\itens.dbf"},
        {"dbf/tabel\xC3\xA3o.dbf", "dbf/tabel\xE3o.dbf"},
        {"/srv/pasta\xC3\xA3/a\xC3\xA7\xC3\xA3o", "/srv/pasta\xE3/a\xE7\xE3o"},
        {"./dbf//tabel\xE3o", "./dbf//tabel\xE3o"},  // typed in the code page: kept
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(systemPath(c.typed), c.system) << c.typed;
}

TEST_F(FileNames, NonAsciiNamesAreStoredInUtf8AndFoundByTheirSystemNames) {
    // A new file gets its UTF-8 name; an existing one is found without
    // regard to the case of A-Z.
    EXPECT_EQ(resolvePath("dbf\\tabel\xE3o.dbf"), dir_ / "Dbf" / "tabel\xC3\xA3o.dbf");
    std::ofstream(dir_ / "Dbf" / "tabel\xC3\xA3o.dbf") << "x";
    EXPECT_EQ(resolvePath("DBF\\TABEL\xE3O.DBF"), dir_ / "Dbf" / "tabel\xC3\xA3o.dbf");

    // Names on disk that keep their bytes as system names are found by them.
    for (const std::string kept : {"velh\xE3.dbf", "\xE6\x97\xA5.dbf"}) {
        std::ofstream(dir_ / "Dbf" / kept) << "x";
        EXPECT_EQ(resolvePath("dbf\\" + kept), dir_ / "Dbf" / kept) << kept;
    }
    EXPECT_EQ(resolvePath("dbf\\VELH\xE3.DBF"), dir_ / "Dbf" / "velh\xE3.dbf");
    // A real UTF-8 name given as it is still finds its file.
    EXPECT_EQ(resolvePath("dbf/tabel\xC3\xA3o.dbf"), dir_ / "Dbf" / "tabel\xC3\xA3o.dbf");
}

TEST_F(FileNames, ANonAsciiCurrentDirectoryRebuildsItself) {
    fs::create_directory(dir_ / "pasta\xC3\xA3");
    fs::current_path(dir_ / "pasta\xC3\xA3");
    const std::string full = currentDrive() + ":\\" + currentDirectory();
    EXPECT_EQ(full.substr(full.size() - 7), "\\pasta\xE3");
    EXPECT_EQ(systemName(fs::current_path()), full);
    EXPECT_EQ(resolvePath(full), dir_ / "pasta\xC3\xA3");
    EXPECT_EQ(resolvePath(full + "\\..\\DBF\\pelorix.dbf"), dir_ / "pasta\xC3\xA3" / ".." / "Dbf" / "Pelorix.DBF");
    EXPECT_EQ(systemName("/"), "C:\\");
}
