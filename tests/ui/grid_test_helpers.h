// A stand-in calculator on the search path that records each start, for
// tests of the keys that start the calculator; a double click as a user makes it.
#pragma once

#include <QCoreApplication>
#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace pelorix::testing {

// Puts a program named `name` (one of the calculators looked for) alone on
// PATH while it lives; each start of it appends a line to a file.
class FakeCalculator {
public:
    explicit FakeCalculator(const std::string& name = "xcalc") {
        char tmpl[] = "/tmp/pelorix_calc_XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        addProgram(name);
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(dir_.string()));
    }
    ~FakeCalculator() {
        qputenv("PATH", oldPath_);
        std::filesystem::remove_all(dir_);
    }
    FakeCalculator(const FakeCalculator&) = delete;
    FakeCalculator& operator=(const FakeCalculator&) = delete;

    // Another program on the same PATH; its starts are recorded by its name.
    void addProgram(const std::string& name) {
        const auto script = dir_ / name;
        std::ofstream(script) << "#!/bin/sh\necho " << name << " >> '" << (dir_ / "starts").string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // The programs started so far, one name per line, waiting up to
    // `atLeast` starts to show (they run detached).
    std::string starts(int atLeast = 0) const {
        QDeadlineTimer deadline(5000);
        std::string text;
        do {
            QCoreApplication::processEvents();
            std::ifstream in(dir_ / "starts");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (std::count(text.begin(), text.end(), '\n') >= atLeast) break;
            QTest::qWait(20);
        } while (!deadline.hasExpired());
        return text;
    }

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    QByteArray oldPath_;
};

// A double click on a cell as the mouse delivers it: a click, then the
// double click (an item view acts on a double click only after its press).
inline void doubleClickCell(QAbstractItemView* view, const QModelIndex& index) {
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace pelorix::testing
