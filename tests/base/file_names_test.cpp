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
