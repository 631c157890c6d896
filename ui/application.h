// What every window of the desktop program relies on, set once on the
// application: the embedded pictures, the face standing in for Arial, the
// yellow focus colour of edit fields, balloon-like tooltips and the icon.
#pragma once

class QFont;

namespace pelorix::ui {

// Call once after the QApplication exists.
void prepareApplication();

// Arial (or its metric-compatible stand-in) with a character height of
// `pixels`, normal weight: the main window's font.
QFont arialFont(int pixels);
// The default face with a character height of `pixels`, normal weight.
QFont defaultFont(int pixels);

}  // namespace pelorix::ui
