// A window interface for tests: records what the routines show and answers
// questions from a script.
#pragma once

#include "app/windows.h"
#include "table/table_ops.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorix::testing {

class ScriptedWindows : public Windows {
public:
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<bool> questionDefaults;  // the default answer of each question
    std::vector<std::string> busyTexts;
    std::deque<bool> answers;          // answers to questions, in order; "No" when empty
    std::vector<std::string> tableChoice;
    bool choiceFromOffered = false;    // chooseTables returns every offered name in lower case
    int listChoice = 0;
    int stopAtCall = 0;                // stopRequested() is true on this call (1-based; 0: never)
    int stopCalls = 0;
    int pauses = 0;
    int blockCalls = 0;
    bool inputBlocked = false;
    bool tested = false;
    int viewed = 0;
    int viewedArea = 0;         // the work area last shown
    std::string viewedAlias;    // and its alias at that moment
    std::vector<std::string> offeredTables;
    std::vector<std::string> chooserItems;
    std::vector<ProfileField> focused;            // fields given the focus, in order
    std::map<ProfileField, std::string> shown;    // last text shown in each field
    std::map<MainControl, bool> enabled;          // last state of each control
    std::optional<std::string> pickedFile;        // what the file picker returns
    std::vector<std::vector<FileFilter>> pickerCalls;
    std::vector<std::string> errorReports;

    void message(const std::string& text) override { messages.push_back(text); }
    bool question(const std::string& text, bool defaultYes) override {
        questions.push_back(text);
        questionDefaults.push_back(defaultYes);
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void busyOpen(const std::string& text) override { busyTexts.push_back(text); }
    void busyText(const std::string& text) override { busyTexts.push_back(text); }
    void busyClose() override {}
    std::vector<std::string> chooseTables(const std::vector<std::string>& offered) override {
        offeredTables = offered;
        if (!choiceFromOffered) return tableChoice;
        std::vector<std::string> all;
        for (std::string n : offered) {
            for (char& c : n)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            all.push_back(n);
        }
        return all;
    }
    int chooseFromList(const std::vector<std::string>& items, const std::string&) override {
        chooserItems = items;
        return listChoice;
    }
    void viewTable(int area) override {
        ++viewed;
        viewedArea = area;
        viewedAlias = ALIAS(area);
    }
    bool stopRequested() override { return ++stopCalls == stopAtCall; }
    void blockInput(bool on) override {
        ++blockCalls;
        inputBlocked = on;
    }
    void pause(int) override { ++pauses; }
    void setTested(bool t) override { tested = t; }
    void showField(ProfileField f, const std::string& text) override { shown[f] = text; }
    void focusField(ProfileField f) override { focused.push_back(f); }
    void enableControl(MainControl c, bool on) override { enabled[c] = on; }
    std::optional<std::string> pickFile(const std::vector<FileFilter>& filters) override {
        pickerCalls.push_back(filters);
        return pickedFile;
    }
    void showErrorLog(const std::string& text) override { errorReports.push_back(text); }
};

}  // namespace pelorix::testing
