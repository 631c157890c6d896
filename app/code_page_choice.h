// The code page the desktop program writes the exported tables' text in, as
// the user chose it for the working folder (the folder that holds
// PELORIX.DBF, the current directory).
//
// The choice is kept in a file of its own in that folder, kCodePageChoiceFile,
// holding the page's number as text ("850"). It is not a field of the
// settings table (whose eight fields stay as they are), and it is not named
// "PELORIX.CPG": beside PELORIX.DBF that name would declare the settings
// table's own code page to every program that reads ".cpg" files.
//
// No file means no choice: the export then writes what the command line
// writes without --code-page (code page 1252; a Firebird connection the page
// of its charset). A file that names no known page (damaged, empty, too long,
// no regular file) counts as no file: the program never fails on it, and the
// next choice replaces it.
#pragma once

#include "base/code_page.h"

#include <string>
#include <vector>

namespace pelorix {

inline constexpr const char* kCodePageChoiceFile = "PAGINA_DE_CODIGO.TXT";

// The page remembered for the current directory; nullptr when none is.
const CodePage* rememberedCodePage();

// Remembers `page` for the current directory; nullptr forgets the choice
// (the file is removed). The file is replaced in one step (written beside it,
// then renamed over it), so that a reader, such as a second copy of the
// program in the same folder, meets the old choice or the new one, never
// half of one. False with the reason in `why`; the old choice then stays.
bool rememberCodePage(const CodePage* page, std::string& why);

// One entry of the desktop's list of code pages: the page (nullptr: no
// choice) and its text, in Portuguese for the user.
struct CodePageChoice {
    const CodePage* page = nullptr;
    std::string text;
};

// The entries in the order offered: no choice first, then every page of
// codePages() ("850 - DOS, Europa Ocidental").
std::vector<CodePageChoice> codePageChoices();

}  // namespace pelorix
