// The export's work folder "dbf\.export" and the lock that lets one export
// at a time work in a folder.
//
// Layout while a run holds the folder:
//
//   dbf/.export/            a real directory (never a symbolic link)
//   dbf/.export/.lock       empty; the run holds an open-file-description
//                           write lock on it for its whole length
//   dbf/.export/run-<pid>/  this run's own work files, and nothing else's
//
// The lock belongs to the open file, not to the process's other
// descriptors, and dies with the process: a killed run leaves the lock file
// behind, but no lock. So whoever holds the lock knows that every other
// entry in the folder belongs to a run that is gone, and clears it.
//
// At its end a run removes its own folder, unlinks the lock file while still
// holding the lock, and removes "dbf/.export" when nothing else is in it. A
// second run that opened the lock file just before the unlink would lock a
// file that no longer has a name: after locking, the name is checked to
// still lead to the locked file (and the folder to be the same folder), and
// the attempt is repeated otherwise.
#pragma once

#include <memory>
#include <string>

namespace pelorix {

class ExportWorkFolder {
public:
    enum class Outcome {
        Ready,    // the folder is this run's
        Busy,     // another run holds it
        Refused,  // it is not a real directory, or cannot be made or locked
    };

    // Takes the lock of `folder` (a system file name such as "dbf\.export"),
    // clears what runs that are gone left in it and makes this run's folder.
    // nullptr with the outcome (and, when refused, why) otherwise.
    static std::unique_ptr<ExportWorkFolder> take(const std::string& folder, Outcome& outcome, std::string& why);

    ~ExportWorkFolder();
    ExportWorkFolder(const ExportWorkFolder&) = delete;
    ExportWorkFolder& operator=(const ExportWorkFolder&) = delete;

    // This run's folder as a system file name: folder + "\run-<pid>".
    const std::string& runFolder() const { return runFolder_; }

private:
    ExportWorkFolder(std::string folder, int dirFd, int lockFd);
    void clearLeftovers();

    std::string folder_;
    std::string runFolder_;
    int dirFd_;
    int lockFd_;
};

// True when `folder` (a system file name) is a real directory, creating it
// when it is missing; false with the reason when it is a symbolic link or
// anything else, or cannot be made. Work files are only ever deleted inside
// such a folder, so that a link can never lead a deletion out of "dbf".
bool ensureRealDirectory(const std::string& folder, std::string& why);

// True when `folder` (a system file name) is a directory and not a link.
bool isRealDirectory(const std::string& folder);

// Removes `folder` when it is an empty directory; anything else stays.
void removeIfEmptyDirectory(const std::string& folder);

}  // namespace pelorix
