#include "ui/application.h"

#include "ui/resources.h"

#include <QApplication>
#include <QFont>

static void initPelorixResources() { Q_INIT_RESOURCE(pelorix); }

namespace pelorix::ui {

namespace {
// An edit field with the focus is painted black on light yellow; tooltips
// get a rounded, balloon-like frame on the tooltip colour.
constexpr const char* kStyleSheet =
    "QLineEdit:focus { color: black; background-color: rgb(255, 255, 204); }"
    "QToolTip { color: black; background-color: rgb(255, 255, 225); border: 1px solid rgb(118, 118, 118);"
    " border-radius: 6px; padding: 3px; }";
}  // namespace

void prepareApplication() {
    initPelorixResources();
    // Arial is rarely installed here; Liberation Sans has the same metrics.
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    qApp->setStyleSheet(QString::fromLatin1(kStyleSheet));
    QApplication::setWindowIcon(appIcon());
}

QFont arialFont(int pixels) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Normal);
    return f;
}

QFont defaultFont(int pixels) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setWeight(QFont::Normal);
    return f;
}

}  // namespace pelorix::ui
