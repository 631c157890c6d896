/*
 * Runs findCalculator and startCalculator with PATH cut down to FakeCalculator's directory, so an
 * installed calculator cannot be found.
 */
#include "ui/calculator.h"

#include "grid_test_helpers.h"

#include <gtest/gtest.h>

namespace pelorix::ui {
namespace {

TEST(Calculator, StartsTheFirstCalculatorFoundInOrderOfPreference) {
    testing::FakeCalculator calc("galculator");
    calc.addProgram("xcalc");
    EXPECT_EQ(findCalculator(), (calc.dir() / "galculator").string());
    startCalculator();
    EXPECT_EQ(calc.starts(1), "galculator\n");
    // The next start must pick this one although galculator is still there, so the search is made
    // anew each time.
    calc.addProgram("gnome-calculator");
    startCalculator();
    EXPECT_EQ(calc.starts(2), "galculator\ngnome-calculator\n");
}

TEST(Calculator, DoesNothingWhenThereIsNone) {
    testing::FakeCalculator calc("not-a-calculator");
    EXPECT_EQ(findCalculator(), "");
    startCalculator();
    // starts() without a count does not wait, so a detached program gets time here to leave its
    // line.
    QTest::qWait(200);
    EXPECT_EQ(calc.starts(), "");
}

}  // namespace
}  // namespace pelorix::ui
