/*
 * Watches the events of the whole application through one event filter, which first records Esc
 * and F4 and then decides whether the event is discarded. Recording comes first so that a key
 * still counts while input is blocked or shielded. The pressed flags stay set until
 * pressedSinceLastCheck() reads and clears them, so each check uses up what it reports.
 */
#include "ui/input_gate.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>

namespace pelorix::ui {

namespace {
InputGate* current = nullptr;
}  // namespace

InputGate::InputGate(QObject* parent) : QObject(parent) {
    current = this;
    qApp->installEventFilter(this);
}

InputGate::~InputGate() {
    // qApp is null when the application object has been destroyed before the gate.
    if (qApp) qApp->removeEventFilter(this);
    if (current == this) current = nullptr;
}

InputGate* InputGate::instance() { return current; }

bool InputGate::keyDown(int qtKey) const {
    if (qtKey == Qt::Key_Escape) return escDown_;
    if (qtKey == Qt::Key_F4) return f4Down_;
    return false;
}

bool InputGate::pressedSinceLastCheck(int qtKey) {
    bool* pressed = qtKey == Qt::Key_Escape ? &escPressed_ : qtKey == Qt::Key_F4 ? &f4Pressed_ : nullptr;
    if (pressed == nullptr) return false;
    // After a quick tap of Esc the first check gives true and the second false; while the key is
    // held, every check gives true.
    const bool result = *pressed || keyDown(qtKey);
    *pressed = false;
    return result;
}

void InputGate::noteKey(int key, bool down) {
    if (key == Qt::Key_Escape) {
        escDown_ = down;
        escPressed_ = escPressed_ || down;
    } else if (key == Qt::Key_F4) {
        f4Down_ = down;
        f4Pressed_ = f4Pressed_ || down;
    }
}

// Only the type counts here, so a close sent by the program passes too; eventFilter() sorts that
// out. Paint and timer events are not listed, so windows go on drawing while input is discarded.
bool isUserInput(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A key event reaches the filter once per object on its way (window,
    // focus widget, its parents); noting it is the same each time.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // A held key repeats as release and press pairs; skipping the repeated releases keeps it
        // down until it is really let go.
        if (!key->isAutoRepeat() || type == QEvent::KeyPress) noteKey(key->key(), type == QEvent::KeyPress);
    }
    if (!isUserInput(event)) return false;
    // A close the program asks for itself (spontaneous() false) is no input.
    if (type == QEvent::Close && !event->spontaneous()) return false;
    if (blocked_) return true;
    if (shielded_ && shieldActive_ && shieldActive_()) {
        // isAncestorOf() stops at window borders, so a dialog whose parent is the shielded window
        // still gets its input.
        if (watched == shielded_ || (watched->isWidgetType() && shielded_->isAncestorOf(static_cast<QWidget*>(watched))))
            return true;
        // The main window's native window (QWindow) gets the raw events first.
        if (watched->isWindowType() && static_cast<QObject*>(shielded_->windowHandle()) == watched) return true;
    }
    return false;
}

}  // namespace pelorix::ui
