// Renders every window of the desktop program to PNG files, with sample
// data, for the documentation: scripts/screenshots.sh runs it on Qt's
// offscreen platform (or under Xvfb).
//
//   pelorix_screenshots OUTPUT_DIR
//
// It works in a scratch directory of its own (settings table, sample table)
// and talks to no server.
#include "app/main_flow.h"
#include "base/day_number.h"
#include "base/value.h"
#include "table/table_ops.h"
#include "ui/application.h"
#include "ui/busy_window.h"
#include "ui/error_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_windows.h"
#include "ui/selection_dialog.h"
#include "ui/table_chooser.h"
#include "ui/table_viewer.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace pelorix;

namespace {

// Set once in main before the first save(), which builds each file path from it.
QString outDir;

bool save(QWidget* w, const char* name) {
    // The window must be shown and its pending events handled before the grab, so that resize
    // handlers have placed the child widgets.
    w->show();
    QCoreApplication::processEvents();
    const QString file = outDir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    const bool ok = w->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    w->hide();
    return ok;
}

// A sample table like one the export writes: text, number, date, logical, memo.
void makeSampleTable() {
    // Describes one column as name, type, length and decimals, the order in which the list below
    // is written.
    auto field = [](const char* name, const char* type, int len, int dec) {
        return Value(List{name, type, len, dec});
    };
    DBCREATE(Value("dbf\\clientes"),
             Value(List{field("CODIGO", "N", 6, 0), field("NOME", "C", 30, 0), field("CIDADE", "C", 20, 0),
                        field("LIMITE", "N", 12, 2), field("CADASTRO", "D", 8, 0), field("ATIVO", "L", 1, 0),
                        field("OBS", "M", 10, 0)}),
             "DBFCDX");
    // The alias TEMP given here is the one main selects for the table viewer, so the table is left
    // open on return.
    DBUSEAREA(true, "DBFCDX", Value("dbf\\clientes"), "TEMP", false, false);
    const char* names[] = {"Ana Souza", "Bruno Lima", "Carla Dias", "Diego Alves", "Elisa Rocha",
                           "Fábio Nunes", "Gabriela Reis", "Hugo Pires", "Iara Melo", "João Prado"};
    const char* cities[] = {"São Paulo", "Recife", "Curitiba", "Manaus", "Porto Alegre"};
    for (int i = 0; i < 10; ++i) {
        // The record is appended first; the field writes that follow fill it.
        DBAPPEND();
        FIELDPUTNAME("CODIGO", Value(i + 1));
        FIELDPUTNAME("NOME", Value(names[i]));
        // The values vary by remainder so that each column shows different cases. For i = 7 the
        // city is cities[2], the limit 3253.50, the date 10 August, the logical true and the memo
        // empty. The month is 1 + i, so the loop cannot pass 12 records without leaving the
        // calendar.
        FIELDPUTNAME("CIDADE", Value(cities[i % 5]));
        FIELDPUTNAME("LIMITE", Value(1500.0 + 250.5 * i));
        FIELDPUTNAME("CADASTRO", Value(Date{dayFromCalendar(2024, static_cast<unsigned>(1 + i), 10)}));
        FIELDPUTNAME("ATIVO", Value(i % 3 != 0));
        FIELDPUTNAME("OBS", Value(i % 2 == 0 ? std::string("cliente desde a abertura") : std::string()));
    }
    DBCOMMIT();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::prepareApplication();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(outDir);
    QTemporaryDir scratch;
    std::filesystem::current_path(scratch.path().toStdString());

    bool ok = true;
    ui::QtWindows windows;
    MainWindowFlow flow(windows);
    if (!flow.startUp()) return 1;
    flow.profile() = Profile{"MYSQL", "db.exemplo.com.br", "3306", "vendas", "relatorios", "segredo", ""};
    {
        ui::MainWindow main(windows, flow);
        ok &= save(&main, "main-window-untested");
        flow.chooseCodePage(codePageByNumber(850));
        main.showCodePage();
        main.setTested(true);
        ok &= save(&main, "main-window-tested");
    }

    ui::BusyWindow busy(QString::fromUtf8("Aguarde, Exportando Tabela.:   67 % - clientes"));
    ok &= save(&busy, "busy-window");
    busy.finish();

    QMessageBox info(QMessageBox::Information, QString::fromUtf8("Aviso do Sistema"),
                     QString::fromUtf8("Conexão realizada com Sucesso"), QMessageBox::Ok);
    ok &= save(&info, "message-box");
    QMessageBox question(QMessageBox::Question, QString::fromUtf8("Aviso do Sistema"),
                         QString::fromUtf8("Deseja Realmente Sair do Programa ?"), QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    ok &= save(&question, "question-box");

    ui::SelectionDialog selection({"CLIENTES", "FORNECEDORES", "PEDIDOS", "PEDIDOS_ITENS", "PRODUTOS", "VENDEDORES"});
    selection.addTable(1);
    selection.addTable(3);
    ok &= save(&selection, "selection-dialog");

    ui::TableChooser chooser({"dbf\\clientes.dbf", "dbf\\pedidos.dbf", "dbf\\produtos.dbf"}, "Seleciona uma Tabela",
                             200, ui::defaultFont(12));
    ok &= save(&chooser, "table-chooser");

    makeSampleTable();
    {
        ui::TableViewer viewer(SELECT("TEMP"));
        ok &= save(&viewer, "table-viewer");
    }

    ui::ErrorDialog error(QString::fromUtf8(
        "Date: 03/14/2026  Time: 10:42:07\n"
        "Error DBCMD/1011  Alias already in use: PELORIX\n"
        "Called from MAIN\n"));
    ok &= save(&error, "error-dialog");

    closeEverything();
    std::filesystem::current_path(QDir::tempPath().toStdString());
    return ok ? 0 : 1;
}
