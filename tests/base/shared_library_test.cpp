/*
 * Loads shared libraries through the dynamic loader and checks both the result and the reason
 * string that comes back beside it. SharedLibrary is tried with one absent name and a real one,
 * then with absent names alone; functions are bound from it into typed pointers. ClientLibrary
 * goes one step further and is given a binder, bindAbsent, for a library that does not exist, so
 * its answer is the load failure with a package hint.
 */
#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelorix {
namespace {

struct MathApi {
    decltype(&::cos) cos = nullptr;
};

TEST(SharedLibrary, LoadsTheFirstNameThatLoadsAndBindsItsFunctions) {
    std::string why;
    const SharedLibrary lib = SharedLibrary::load({"libpelorix-none.so.9", "libm.so.6"}, why);
    ASSERT_TRUE(lib) << why;
    EXPECT_EQ(why, "");
    MathApi api;
    ASSERT_TRUE(bind(lib, api.cos, "cos", why)) << why;
    EXPECT_DOUBLE_EQ(api.cos(0.0), 1.0);

    void (*missing)() = nullptr;
    EXPECT_FALSE(bind(lib, missing, "pelorix_no_such_function", why));
    EXPECT_EQ(why, "missing function pelorix_no_such_function");
}

TEST(SharedLibrary, SaysWhyForEveryNameWhenNoneLoads) {
    std::string why;
    const SharedLibrary lib = SharedLibrary::load({"libpelorix-none.so.1", "libpelorix-none.so.2"}, why);
    EXPECT_FALSE(lib);
    EXPECT_NE(why.find("libpelorix-none.so.1"), std::string::npos) << why;
    EXPECT_NE(why.find("libpelorix-none.so.2"), std::string::npos) << why;
    // An object that holds no library still answers a lookup with null. With glibc, dlsym on a
    // null handle would search the whole process, where cos may well be found.
    EXPECT_EQ(lib.symbol("cos"), nullptr);
}

// A function table of its own: ClientLibrary keeps one answer per type.
struct AbsentApi {
    void (*f)() = nullptr;
};

bool bindAbsent(const SharedLibrary& lib, AbsentApi& t, std::string& why) { return bind(lib, t.f, "f", why); }

TEST(ClientLibrary, ALibraryThatCannotBeLoadedIsReportedWithThePackageToInstall) {
    std::string why;
    EXPECT_EQ(ClientLibrary<AbsentApi>::load("libpelorix-absent.so.4", "libpelorix-absent4", bindAbsent, why), nullptr);
    EXPECT_NE(why.find("libpelorix-absent.so.4"), std::string::npos) << why;  // the system's reason
    EXPECT_NE(why.find("; install the Debian package libpelorix-absent4"), std::string::npos) << why;
    // A later call gives the same answer, the hint once.
    std::string again;
    EXPECT_EQ(ClientLibrary<AbsentApi>::load("libpelorix-absent.so.4", "libpelorix-absent4", bindAbsent, again), nullptr);
    EXPECT_EQ(again, why);
}

}  // namespace
}  // namespace pelorix
