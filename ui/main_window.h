// The main window "Configuração de Conexão com Servidor": the profile's input
// fields, the file picker, the code page of the exports, and the export,
// save/test and close buttons, laid out to the pixel in a fixed 600 x 280
// client area. What its controls do is the toolkit-free MainWindowFlow; this
// class only shows it.
#pragma once

#include "app/main_flow.h"
#include "app/windows.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pelorix::ui {

class QtWindows;

class MainWindow : public QDialog {
public:
    MainWindow(QtWindows& windows, MainWindowFlow& flow);
    ~MainWindow() override;

    // The controls, by their names in the window.
    QGroupBox* grpConfiguracao = nullptr;
    QComboBox* oTIPO_SQL = nullptr;
    QLineEdit* oPORTA = nullptr;
    QLineEdit* oHOST = nullptr;
    QLineEdit* oDATABASE = nullptr;
    QToolButton* o_Obtn1 = nullptr;
    QLineEdit* oUSUARIO = nullptr;
    QLineEdit* oSENHA = nullptr;
    QLineEdit* oCHARSET = nullptr;
    // The code page of the exported tables' text: no field of the profile.
    QComboBox* oPAGINA_CODIGO = nullptr;
    QPushButton* oButton1_export = nullptr;
    QPushButton* oButton1 = nullptr;
    QPushButton* oButton2 = nullptr;

    // Shows the profile's values in their fields and the chosen code page.
    void showProfile();
    void showCodePage();
    void showField(ProfileField field, const std::string& text);
    void focusField(ProfileField field);
    void enableControl(MainControl control, bool on);
    // Tested: export enabled, every input control disabled; untested the opposite.
    void setTested(bool tested);
    // Every input control enabled (HABILITAALLGETS) or disabled (DESABILITAALLGETS).
    void enableInputs(bool on);

public:
    // Esc, the close box and "&Fechar" all come here: the exit question.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit(ProfileField field) const;
    void kindChosen();
    void codePageChosen(int index);

    QtWindows& windows_;
    MainWindowFlow& flow_;
};

}  // namespace pelorix::ui
