// Each application test runs in a fresh directory of its own (the routines
// work relative to the current directory: "dbf", PELORIX.DBF, the logs),
// with the table layer's errors answered as the program's handler does.
#pragma once

#include "app/error_report.h"
#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace pelorix::testing {

class AppDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/pelorix_app_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        prev_ = setErrorHandler([this](const ErrorRecord& r) { return applicationErrorAnswer(r, dir_); });
        ::unsetenv("PELORIX_PASSWORD");
    }
    void TearDown() override {
        DBCLOSEALL();
        setErrorHandler(std::move(prev_));
        std::filesystem::current_path(old_);
        if (!::getenv("KEEP_TEST_DIR")) std::filesystem::remove_all(dir_);
    }
    static std::string readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path old_, dir_;
    ErrorHandler prev_;
};

}  // namespace pelorix::testing
