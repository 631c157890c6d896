// The application's input gate, an event filter on the whole application:
//  - the key state of Esc and F4 as the program last received it, plus
//    "pressed since the last check": processing events delivers both the
//    press and the release of a quick tap, so the state alone would read
//    "up" by the time a long step looks at it;
//  - the input block of a lock wait: every keyboard and mouse event of every
//    window is discarded while it is on;
//  - the shield of the main window during a test or an export: its input is
//    discarded, not queued, so no second run, save, picker or exit can start
//    inside a run.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace pelorix::ui {

class InputGate : public QObject {
public:
    // Installs itself on the application; one per application.
    explicit InputGate(QObject* parent = nullptr);
    ~InputGate() override;

    static InputGate* instance();

    bool keyDown(int qtKey) const;
    // True when the key was pressed since the last call for it (or is down now).
    bool pressedSinceLastCheck(int qtKey);

    void setBlocked(bool on) { blocked_ = on; }
    bool blocked() const { return blocked_; }

    // The window whose input is discarded while `shieldActive` says so.
    void setShield(QWidget* window, bool (*shieldActive)()) {
        shielded_ = window;
        shieldActive_ = shieldActive;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteKey(int key, bool down);

    bool escDown_ = false, f4Down_ = false;
    bool escPressed_ = false, f4Pressed_ = false;
    bool blocked_ = false;
    QPointer<QWidget> shielded_;
    bool (*shieldActive_)() = nullptr;
};

// True for the events by which the user gives input (keys, mouse, wheel,
// touch, shortcuts, a close request from the window system).
bool isUserInput(const QEvent* event);

}  // namespace pelorix::ui
