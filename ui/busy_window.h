// The busy window "Processando...": non-modal, white, centred, caption
// without a close box, one text. It refuses every close request that does
// not come from the program (FIM_RUN): on Linux the window manager turns
// Alt+F4 into a close request, so the F4 key state alone could not veto it.
#pragma once

#include <QLabel>
#include <QWidget>

namespace pelorix::ui {

inline constexpr const char* kDefaultBusyText = "Aguarde em processamento....";

class BusyWindow : public QWidget {
public:
    explicit BusyWindow(const QString& text);

    // FIM_RUN: closes the window.
    void finish();
    QLabel* textControl() const { return text_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_;
    bool finishing_ = false;
};

// MSGRUN2: builds and shows the busy window with the text (the default text
// when empty), lets events through until the window system has put it on
// the screen (at most two seconds), and paints it there at once, so that its
// text is on the screen also when the next step blocks.
BusyWindow* MSGRUN2(const QString& text);
// HW_ATUALIZA_DIALOGO: lets pending events through (at most a moment's
// worth), then shows the text in the busy window and paints it. Without a
// busy window only the events are processed.
void HW_ATUALIZA_DIALOGO(BusyWindow* window, const QString& text);

}  // namespace pelorix::ui
