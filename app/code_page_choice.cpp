/*
 * Keeps the chosen code page as a small text file in the current directory and builds the list to
 * choose from. Reading goes from the file's bytes through codePageOfCpgText() to a page pointer,
 * with a failed open giving nullptr. Saving writes the page's number through a temporary file, and
 * a null page removes the file instead. Nothing is cached, so each call looks at the folder
 * afresh.
 */
#include "app/code_page_choice.h"

#include "base/error.h"
#include "base/file_names.h"
#include "table/code_page_files.h"
#include "table/os_file.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace pelorix {

namespace fs = std::filesystem;

namespace {

// What the user reads of each page beside its number.
const char* pageDescription(int number) {
    switch (number) {
        case 437: return "DOS, Estados Unidos";
        case 737: return "DOS, grego";
        case 850: return "DOS, Europa Ocidental";
        case 852: return "DOS, Europa Central";
        case 857: return "DOS, turco";
        case 861: return "DOS, islandês";
        case 865: return "DOS, nórdico";
        case 866: return "DOS, cirílico";
        case 874: return "Windows, tailandês";
        case 1250: return "Windows, Europa Central";
        case 1251: return "Windows, cirílico";
        case 1252: return "Windows, Europa Ocidental";
        case 1253: return "Windows, grego";
        case 1254: return "Windows, turco";
        case 1255: return "Windows, hebraico";
        case 1256: return "Windows, árabe";
        default: return "";
    }
}

std::string failed(const fs::path& p, const std::string& what) { return p.filename().string() + ": " + what; }

// Writes the text into a file beside `target`, then renames it over `target`.
bool replaceFile(const fs::path& target, const std::string& text, std::string& why) {
    // The process id keeps two running copies from sharing a temporary file, and staying in the
    // target's folder lets the rename work within one file system.
    fs::path temp = target;
    temp += "." + std::to_string(::getpid()) + ".tmp";
    int err = 0;
    os::File f = os::File::create(temp, os::Share::Exclusive, err);
    if (!f.valid()) {
        why = failed(temp, osErrorText(err));
        return false;
    }
    // A short write counts as failure, and sync() runs only after a full one, so the rename never
    // publishes text that was not flushed.
    const bool written = f.writeAt(text.data(), text.size(), 0) == static_cast<long long>(text.size()) && f.sync();
    const int writeErr = f.lastError();
    f.close();
    const int renameErr = written ? os::sys().rename(temp.c_str(), target.c_str()) : 0;
    if (written && renameErr == 0) return true;
    // The outcome of this cleanup is ignored, so that `why` reports the write or rename error.
    std::error_code ec;
    fs::remove(temp, ec);
    why = written ? failed(target, osErrorText(os::osErrorCode(renameErr)))
                  : failed(temp, osErrorText(os::osErrorCode(writeErr)));
    return false;
}

}  // namespace

const CodePage* rememberedCodePage() {
    int err = 0;
    // Opened without waiting: a pipe or a device of that name is not read.
    const os::File f = os::File::open(resolvePath(kCodePageChoiceFile), os::Access::ReadOnly, os::Share::Shared, err);
    if (!f.valid()) return nullptr;
    // One byte beyond the limit, so that an overlong file shows as such instead of being cut to an
    // acceptable length.
    std::string text(kMaxCpgBytes + 1, '\0');
    const long long n = f.readAt(text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return codePageOfCpgText(text);
}

bool rememberCodePage(const CodePage* page, std::string& why) {
    const fs::path target = resolvePath(kCodePageChoiceFile);
    if (page != nullptr) return replaceFile(target, std::to_string(page->number()) + "\n", why);
    std::error_code ec;
    // fs::remove() would delete an empty directory of this name. The link itself is examined, so a
    // link to a directory is still removed.
    if (fs::is_directory(fs::symlink_status(target, ec))) {
        why = failed(target, osErrorText(kOsNotRegularFile));
        return false;
    }
    // A file that does not exist sets no error, so forgetting twice succeeds.
    fs::remove(target, ec);
    if (ec) {
        why = failed(target, ec.message());
        return false;
    }
    return true;
}

std::vector<CodePageChoice> codePageChoices() {
    std::vector<CodePageChoice> choices;
    choices.push_back({nullptr, "Padrão: 1252 (Firebird: conforme o CharSet)"});
    for (const CodePage& page : codePages())
        choices.push_back({&page, std::to_string(page.number()) + " - " + pageDescription(page.number())});
    return choices;
}

}  // namespace pelorix
