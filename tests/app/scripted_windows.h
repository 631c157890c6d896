// A window interface for tests: records what the routines show and answers
// questions from a script.
#pragma once

#include "app/windows.h"

#include <deque>
#include <string>
#include <vector>

namespace pelorix::testing {

class ScriptedWindows : public Windows {
public:
    std::vector<std::string> messages;
    std::vector<std::string> questions;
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
    std::vector<std::string> offeredTables;
    std::vector<std::string> chooserItems;

    void message(const std::string& text) override { messages.push_back(text); }
    bool question(const std::string& text, bool) override {
        questions.push_back(text);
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
    void viewTable() override { ++viewed; }
    bool stopRequested() override { return ++stopCalls == stopAtCall; }
    void blockInput(bool on) override {
        ++blockCalls;
        inputBlocked = on;
    }
    void pause(int) override { ++pauses; }
    void setTested(bool t) override { tested = t; }
};

}  // namespace pelorix::testing
