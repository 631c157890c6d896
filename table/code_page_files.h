// The code page a table file declares: the mark in its header (byte 29) and
// the ".cpg" file beside it that GIS programs read (the page's number as
// text). Tables this program makes for itself declare nothing; a table
// written by an export declares the page its text is in.
//
// Which wins when both are there: the mark. It lies inside the table and
// travels with its data, while a ".cpg" is a separate file that another
// program may have left behind when it rewrote the table. The ".cpg" speaks
// only when the mark says nothing the program knows (0 or an unknown
// value). Whatever is not taken as it stands is said in a notice.
#pragma once

#include "base/code_page.h"

#include <cstddef>
#include <string>

namespace pelorix {

inline constexpr size_t kCodePageMarkOffset = 29;
// A ".cpg" longer than this holds no code page name.
inline constexpr size_t kMaxCpgBytes = 64;

// Writes the page's mark into the (closed) table `base` + ".dbf" and its
// number into `base` + ".cpg". `base` is a system file name. False with the
// reason in `why` when a file cannot be written.
bool declareCodePage(const std::string& base, const CodePage& page, std::string& why);

struct DeclaredCodePage {
    // The page the text is read in; nullptr when the table declares none
    // that is known, or UTF-8 by its ".cpg" (its text is then read as code
    // page 1252, well-formed UTF-8 kept as it is).
    const CodePage* page = nullptr;
    // In Portuguese, for the user: why the declaration was not taken as it
    // stands (a ".cpg" that names nothing known, one contradicting the mark,
    // a mark of an unknown page). Empty when there is nothing to say.
    std::string notice;
};

// What the table `base` + ".dbf" declares, by the rule above.
DeclaredCodePage declaredCodePage(const std::string& base);

// The page a ".cpg" text names ("1252", "CP850", "windows-1251", "ANSI
// 1250", with blanks and line ends around), or nullptr.
const CodePage* codePageOfCpgText(std::string_view text);

// Copies the declaration of `fromBase` (mark and ".cpg") to the closed table
// `toBase`: the mark always, the ".cpg" when there is one (otherwise any
// ".cpg" of `toBase` is removed). False with the reason in `why`.
bool copyCodePageDeclaration(const std::string& fromBase, const std::string& toBase, std::string& why);

}  // namespace pelorix
