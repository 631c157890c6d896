/*
 * Feeds hand-built key events straight to classifyBrowseKey and compares the class it returns with
 * the one in the table. No widget is shown and no event loop runs, so each row stands alone: key,
 * modifiers and text are its whole input.
 */
#include "ui/browse_key.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace pelorix::ui {
namespace {

TEST(BrowseKey, EndsOnEscEnterCtrlAStartsTheCalculatorOnF9AndXLeavesAcceleratorsAlone) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        BrowseKey expected;
    };
    // The modifiers weigh as much as the key: plain x gives Calculator, Shift+X gives Ignored,
    // Alt+X and Ctrl+X give Other. Keypad Enter carries KeypadModifier and still has to end the
    // dialog.
    const Case cases[] = {
        {"Esc", Qt::Key_Escape, {}, "\x1b", BrowseKey::EndDialog},
        {"Enter", Qt::Key_Return, {}, "\r", BrowseKey::EndDialog},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", BrowseKey::EndDialog},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01", BrowseKey::EndDialog},
        {"F9", Qt::Key_F9, {}, "", BrowseKey::Calculator},
        {"x", Qt::Key_X, {}, "x", BrowseKey::Calculator},
        {"X", Qt::Key_X, Qt::ShiftModifier, "X", BrowseKey::Ignored},
        {"p", Qt::Key_P, {}, "p", BrowseKey::Ignored},
        {"Alt+A (an accelerator)", Qt::Key_A, Qt::AltModifier, "a", BrowseKey::Other},
        {"Alt+X", Qt::Key_X, Qt::AltModifier, "x", BrowseKey::Other},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "\x18", BrowseKey::Other},
        {"Shift+F9", Qt::Key_F9, Qt::ShiftModifier, "", BrowseKey::Other},
        {"F1", Qt::Key_F1, {}, "", BrowseKey::Other},
        {"Down", Qt::Key_Down, {}, "", BrowseKey::Other},
    };
    for (const Case& c : cases) {
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods, QString::fromLatin1(c.text));
        EXPECT_EQ(classifyBrowseKey(e), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace pelorix::ui
