#include "ui/desktop.h"

#include "app/main_flow.h"
#include "sql/client_lifetime.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/qt_windows.h"

#include <QApplication>

namespace pelorix {

int runDesktop(int& argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelorix"));
    ui::prepareApplication();

    ui::QtWindows windows;
    MainWindowFlow flow(windows);
    bool started = false;
    windows.guarded([&] { started = flow.startUp(); });
    if (!started) return 1;

    ui::MainWindow window(windows, flow);
    window.show();
    // The main window's modal loop is the program's; leaving it (after the
    // exit question) ends the program.
    window.exec();
    closeEverything();
    shutDownClientLibraries();
    return 0;
}

}  // namespace pelorix
