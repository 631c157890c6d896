// The one QApplication of the window tests, made before any test object
// (fixtures hold windows and window interfaces as members).
#include "ui_test_support.h"

#include <gtest/gtest.h>

namespace {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { pelorix::testing::qtApp(); }
};

[[maybe_unused]] ::testing::Environment* const qtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace
