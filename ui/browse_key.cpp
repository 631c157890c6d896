/*
 * Sorts a key press into one of four outcomes and acts on it before the grid sees it. The filter
 * asks the classifier twice for one key: first for the shortcut override, which it claims, then
 * for the key press, where the action happens. Keys classed as Other pass through both times.
 */
#include "ui/browse_key.h"

#include "ui/calculator.h"

#include <QDialog>
#include <QKeyEvent>

namespace pelorix::ui {

BrowseKey classifyBrowseKey(const QKeyEvent& event) {
    const int key = event.key();
    // The keypad flag is dropped so that it does not count as a modifier in the tests below.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return BrowseKey::EndDialog;
    if (key == Qt::Key_A && mods == Qt::ControlModifier) return BrowseKey::EndDialog;
    // Alt and Ctrl combinations stay the window's (accelerators, shortcuts).
    if (mods & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return BrowseKey::Other;
    if (key == Qt::Key_F9 && mods == Qt::NoModifier) return BrowseKey::Calculator;
    // Compares the typed text, not the key code: Shift+X gives "X" and falls through to Ignored.
    if (event.text() == QStringLiteral("x")) return BrowseKey::Calculator;
    const QString text = event.text();
    // Control characters such as Tab are not printable and stay with the grid.
    if (!text.isEmpty() && text.at(0).isPrint()) return BrowseKey::Ignored;
    return BrowseKey::Other;
}

BrowseKeyFilter::BrowseKeyFilter(QDialog* dialog, std::function<void()> onEnter)
    : QObject(dialog), dialog_(dialog), onEnter_(std::move(onEnter)) {}

bool BrowseKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // Shortcut overrides would let Ctrl+A reach "select all" first.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const BrowseKey what = classifyBrowseKey(*key);
    if (event->type() == QEvent::ShortcutOverride) {
        if (what == BrowseKey::Other) return false;
        event->accept();  // deliver it as a key press to this filter
        return true;
    }
    switch (what) {
        case BrowseKey::EndDialog: {
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // The row action runs before done(), while the dialog is still open.
            if (enter && onEnter_) onEnter_();
            dialog_->done(0);
            return true;
        }
        case BrowseKey::Calculator: startCalculator(); return true;
        case BrowseKey::Ignored: return true;
        case BrowseKey::Other: break;
    }
    return false;
}

}  // namespace pelorix::ui
