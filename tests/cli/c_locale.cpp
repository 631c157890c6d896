// The real binary's output depends on the locale (view decodes text for a
// UTF-8 terminal): every command-line test runs it in the C locale unless
// the test sets another.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CLocale : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("LC_ALL", "C", 1); }
};

[[maybe_unused]] const ::testing::Environment* const kCLocale = ::testing::AddGlobalTestEnvironment(new CLocale);

}  // namespace
