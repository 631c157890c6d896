// The size of the table chooser, fitted to its entries and kept above the
// bottom of the screen.
#pragma once

#include <string>
#include <vector>

namespace pelorix {

struct ChooserMeasures {
    int entries = 0;        // number of entries
    int longest = 0;        // length in characters of the longest entry
    int charHeight = 0;     // of the chooser's font
    int avgCharWidth = 0;   // of the chooser's font
    int screenHeight = 0;   // of the primary screen
    int activeTop = 0;      // top edge of the active window on the screen, 0 without one
    int top = 0;            // the caller's top
};

struct ChooserSize {
    int width = 0;
    int height = 0;
};

// Height: (charHeight + 1) per entry plus 32, at most
// screenHeight - activeTop - top - 60, and 440 when that leaves nothing.
// Width: twice the average character width per character of the longest
// entry plus 20, at least 240.
ChooserSize chooserSize(const ChooserMeasures& m);

// The length in characters of the longest entry: well-formed UTF-8 counts its
// characters, other text (a single-byte code page) its bytes.
int longestEntry(const std::vector<std::string>& entries);

}  // namespace pelorix
