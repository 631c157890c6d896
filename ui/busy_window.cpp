#include "ui/busy_window.h"

#include "ui/application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QScreen>
#include <QThread>

namespace pelorix::ui {

namespace {
QString orDefault(const QString& text) { return text.isEmpty() ? QString::fromUtf8(kDefaultBusyText) : text; }

constexpr std::chrono::milliseconds kMapWait{2000};

void centre(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

// Until the window system has mapped a new window (its first expose), Qt
// paints nothing into it: a repaint is dropped and the screen keeps whatever
// was there. Lets events through until that has happened, for at most
// kMapWait (a window that is never mapped must not hold the program).
void waitUntilMapped(QWidget* w) {
    const QDeadlineTimer deadline(kMapWait);
    while (w->isVisible() && !w->testAttribute(Qt::WA_Mapped) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        if (!w->testAttribute(Qt::WA_Mapped)) QThread::msleep(2);
    }
}

}  // namespace

BusyWindow::BusyWindow(const QString& text)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Processando..."));
    setWindowIcon(QIcon());
    setFixedSize(485, 95);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("oTimHabla"));
    text_->setGeometry(45, 20, 465, 20);
    text_->setFont(defaultFont(12));
    text_->setAutoFillBackground(true);
    text_->setPalette(pal);
    centre(this);
}

void BusyWindow::finish() {
    finishing_ = true;
    close();
    finishing_ = false;
}

void BusyWindow::closeEvent(QCloseEvent* event) {
    if (finishing_) event->accept();
    else event->ignore();
}

BusyWindow* MSGRUN2(const QString& text) {
    auto* w = new BusyWindow(orDefault(text));
    QCoreApplication::processEvents();
    w->show();
    w->raise();
    w->activateWindow();
    waitUntilMapped(w);
    // Painted and flushed to the window before the next step can block.
    w->repaint();
    return w;
}

void HW_ATUALIZA_DIALOGO(BusyWindow* window, const QString& text) {
    // Lets what is pending through, keystrokes included: that is how a long
    // step sees Esc (the input gate notes it), while the main window's own
    // input is discarded by the gate's shield.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::msleep(1);
    if (window == nullptr || !window->isVisible()) {
        QCoreApplication::processEvents();
        return;
    }
    window->textControl()->setText(orDefault(text));
    window->textControl()->repaint();
}

}  // namespace pelorix::ui
