// The one small interface through which the application's routines talk to
// whatever shows them: the Qt windows, the command line, or a test script.
// The routines themselves never include a toolkit header.
#pragma once

#include "app/profile.h"

#include <optional>
#include <string>
#include <vector>

namespace pelorix {

// One filter of the file picker: its name as shown and its pattern ("*.fdb").
struct FileFilter {
    std::string name;
    std::string pattern;
};

// The main-window controls whose state the routines change besides the
// input fields.
enum class MainControl { FilePicker, Charset };

class Windows {
public:
    virtual ~Windows() = default;

    // Information box titled "Aviso do Sistema" with an OK button.
    virtual void message(const std::string& text) = 0;
    // Yes/No question titled "Aviso do Sistema"; `defaultYes` picks the default button.
    virtual bool question(const std::string& text, bool defaultYes = true) = 0;

    // The busy window "Processando...": open with a text, change its text
    // (letting pending window messages through), close it.
    virtual void busyOpen(const std::string& text) = 0;
    virtual void busyText(const std::string& text) = 0;
    virtual void busyClose() = 0;
    // A busy text that only tells how far the work is (rows of a table),
    // given at most a few times a second. A front end that cannot change a
    // text in place (a log, a pipe) may leave it out.
    virtual void busyProgress(const std::string& text) { busyText(text); }

    // The table selection: `offered` as the catalog lists them; returns the
    // chosen names in lower case, in the order chosen (empty: nothing chosen).
    virtual std::vector<std::string> chooseTables(const std::vector<std::string>& offered) = 0;
    // The table chooser: returns the 1-based position chosen, 0 for none.
    virtual int chooseFromList(const std::vector<std::string>& items, const std::string& title) = 0;
    // Shows the table open in work area `area` read-only until closed; the
    // caller opens the table before and closes it afterwards.
    virtual void viewTable(int area) = 0;

    // The key state the export looks at between two tables: true when the
    // user asked to stop since the last call (Esc pressed in the windows, or
    // Ctrl-C on the command line). A quick tap of Esc counts as well, and so
    // does a key still waiting to be read: input pending is read first.
    virtual bool stopRequested() = 0;

    // Blocks (true) or unblocks (false) the user's input to the program while
    // a lock is awaited.
    virtual void blockInput(bool on) = 0;
    // Waits between lock attempts; the windows are not repainted meanwhile.
    virtual void pause(int milliseconds) = 0;

    // After a connection test: tested == true enables the export and disables
    // editing of the profile; false the opposite.
    virtual void setTested(bool tested) = 0;

    // --- The main window's fields; a front end without one ignores these. ---

    // Shows a value in its field (the program setting a field's text).
    virtual void showField(ProfileField, const std::string&) {}
    // Gives the input focus to a field.
    virtual void focusField(ProfileField) {}
    // Enables or disables a control of the main window.
    virtual void enableControl(MainControl, bool) {}
    // The system's open-file dialog with these filters, in order; the full
    // path of the chosen file, nullopt when none was chosen.
    virtual std::optional<std::string> pickFile(const std::vector<FileFilter>&) { return std::nullopt; }

    // The error dialog "Error.log": the report of the error that ends the
    // program, read-only, with a "Close" button; returns when it is closed.
    virtual void showErrorLog(const std::string& text) = 0;
};

}  // namespace pelorix
