// Starting the desktop's calculator: the one place that knows which programs
// count as one and how a program is started without waiting for it. A Windows
// build starts "calc" here instead.
#pragma once

#include <string>

namespace pelorix::ui {

// The calculators looked for, in order of preference.
inline constexpr const char* kCalculators[] = {"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc"};

// The full path of the first calculator found on the search path, "" when
// there is none.
std::string findCalculator();

// Starts the first calculator found, detached (the program does not wait for
// it and it outlives the program). Nothing happens when there is none.
void startCalculator();

}  // namespace pelorix::ui
