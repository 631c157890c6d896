#include "ui/calculator.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace pelorix::ui {

std::string findCalculator() {
    for (const char* name : kCalculators) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path.toStdString();
    }
    return {};
}

void startCalculator() {
    const std::string path = findCalculator();
    if (path.empty()) return;
    // A calculator that fails to start is no error of this program: the
    // user simply sees none, as when there is no calculator at all.
    (void)QProcess::startDetached(QString::fromStdString(path), {});
}

}  // namespace pelorix::ui
