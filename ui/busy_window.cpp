#include "ui/busy_window.h"

#include "ui/application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QThread>

namespace pelorix::ui {

namespace {
QString orDefault(const QString& text) { return text.isEmpty() ? QString::fromUtf8(kDefaultBusyText) : text; }

void centre(QWidget* w) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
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
