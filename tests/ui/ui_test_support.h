// What the window tests share: one QApplication on Qt's offscreen platform,
// a fresh working directory per test (from the application tests), and the
// Qt window interface with its message boxes answered through the seam.
#pragma once

#include "app/app_test_support.h"
#include "ui/application.h"
#include "ui/qt_windows.h"

#include <QApplication>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorix::testing {

// The test program's QApplication (made by its global environment), with
// what the desktop program sets on it at start: called by every fixture
// before it builds a window.
inline QApplication& qtApp() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    static QApplication* prepared = nullptr;
    if (app != nullptr && app != prepared) {
        ui::prepareApplication();
        prepared = app;
    }
    return *app;
}

// The Qt windows with message boxes, questions, the picker and the end of
// the program answered and recorded by the test; everything else is real.
class TestQtWindows : public ui::QtWindows {
public:
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers;  // "No" when empty
    std::map<std::string, bool> answerTo;  // answers by question, taking the place of `answers`
    std::vector<std::string> busyTexts;
    std::optional<std::string> pickedFile;
    int pickerCalls = 0;
    std::vector<int> endCodes;
    // Called with each busy text right after it is shown.
    std::function<void(const std::string&)> onBusy;
    // Takes the place of the selection dialog when set.
    std::optional<std::vector<std::string>> tableChoice;

    void message(const std::string& text) override { messages.push_back(text); }
    bool question(const std::string& text, bool) override {
        questions.push_back(text);
        if (const auto a = answerTo.find(text); a != answerTo.end()) return a->second;
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void busyOpen(const std::string& text) override {
        QtWindows::busyOpen(text);
        busyTexts.push_back(text);
        if (onBusy) onBusy(text);
    }
    void busyText(const std::string& text) override {
        QtWindows::busyText(text);
        busyTexts.push_back(text);
        if (onBusy) onBusy(text);
    }
    std::vector<std::string> chooseTables(const std::vector<std::string>& offered) override {
        if (tableChoice) return *tableChoice;
        return QtWindows::chooseTables(offered);
    }
    std::optional<std::string> pickFile(const std::vector<FileFilter>&) override {
        ++pickerCalls;
        return pickedFile;
    }
    void endProgram(int code) override { endCodes.push_back(code); }
};

// The texts of a recording, one per line, for failure messages.
inline std::string lines(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += "\n  " + t;
    return all;
}

// The MariaDB test server from the environment of scripts/with-servers.sh.
struct MysqlServer {
    std::string host, port, database, user, password;
    static std::optional<MysqlServer> get() {
        const char* host = std::getenv("PELORIX_MYSQL_HOST");
        if (host == nullptr) return std::nullopt;
        auto env = [](const char* n) {
            const char* v = std::getenv(n);
            return std::string(v ? v : "");
        };
        return MysqlServer{host, env("PELORIX_MYSQL_PORT"), env("PELORIX_MYSQL_DATABASE"),
                           env("PELORIX_MYSQL_USER"), env("PELORIX_MYSQL_PASSWORD")};
    }
};

}  // namespace pelorix::testing
