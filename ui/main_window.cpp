/*
 * Lays out the connection window by hand and ties its controls to the flow object, which decides
 * what each action does. Typed text goes through textChanged straight into the flow's profile,
 * while showProfile and showField carry values back into the fields and so pass through the same
 * signal. User actions that run a step of the flow are wrapped in windows_.guarded. The
 * constructor's order matters: controls first, then signals, then the first showProfile, and last
 * the registration with windows_.
 */
#include "ui/main_window.h"

#include "app/code_page_choice.h"
#include "ui/application.h"
#include "ui/qt_windows.h"
#include "ui/resources.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace pelorix::ui {

namespace {

// Both overloads decode UTF-8, matching toStdString in the handlers, so accented text survives the
// way from profile to field and back.
QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Keeps references to both arguments, so they must outlive the window; the destructor still calls
// windows_.
MainWindow::MainWindow(QtWindows& windows, MainWindowFlow& flow)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      windows_(windows), flow_(flow) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(qs("Configuração de Conexão com Servidor"));
    setWindowIcon(appIcon());
    setFont(arialFont(12));
    setFixedSize(600, 280);  // the client area; neither resizable nor minimisable

    // A control created after its label lies above it where they overlap: the first label covers x
    // 31 to 130, while its list starts at 120.
    auto label = [this](const char* text, int x, int y) {
        auto* l = new QLabel(qs(text), this);
        l->setGeometry(x, y, 100, 22);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    auto lineEdit = [this](const char* name, int x, int y, int w, int maxLength, const char* tip) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 24);
        // The limit also cuts text set by the program: a 20-character charset loaded from the
        // profile is shown as its first 15, and textChanged then stores those 15 in the profile.
        e->setMaxLength(maxLength);
        e->setToolTip(qs(tip));
        return e;
    };
    auto button = [this](const char* name, const char* text, int x, int w, int bitmap, const char* tip) {
        auto* b = new QPushButton(resourceBitmap(bitmap), qs(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 235, w, 38);
        b->setIconSize(QSize(32, 32));
        b->setToolTip(qs(tip));
        // Enter moves between controls; no button is clicked by it unless it has the focus.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };

    // Created first so that the later controls, which are its siblings and not its children, are
    // drawn above it. Hence neither its blue palette nor its enabled state passes on to them.
    grpConfiguracao = new QGroupBox(qs("Configuração de Conexão com Servidor"), this);
    grpConfiguracao->setObjectName(QStringLiteral("grpConfiguracao"));
    grpConfiguracao->setGeometry(5, 5, 590, 225);
    QPalette blue = grpConfiguracao->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    grpConfiguracao->setPalette(blue);

    label("Tipo de Banco:", 31, 42);
    oTIPO_SQL = new QComboBox(this);
    oTIPO_SQL->setObjectName(QStringLiteral("oTIPO_SQL"));
    oTIPO_SQL->setGeometry(120, 40, 150, 24);
    // A string_view need not end in a zero byte, so the length is passed along.
    for (std::string_view k : kindList()) oTIPO_SQL->addItem(QString::fromLatin1(k.data(), qsizetype(k.size())));
    oTIPO_SQL->setToolTip(qs("Selecione Aqui o Tipo de Banco de Dados"));
    oTIPO_SQL->installEventFilter(this);

    label("Porta de Conexão:", 320, 42);
    // The validator checks typing only; text set through setText is not filtered by it.
    oPORTA = lineEdit("oPORTA", 434, 40, 100, 5, "Informe a porta de Conexão com o Banco de dados");
    // Five positions, each a digit or a minus sign.
    oPORTA->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]{0,5}")), oPORTA));

    label("Host de Conexão:", 15, 72);
    oHOST = lineEdit("oHOST", 120, 70, 415, 60, "Informe o Host ou IP de Conexão com o Banco de dados");

    label("Base de dados:", 27, 102);
    oDATABASE = lineEdit("oDATABASE", 120, 100, 415, 80, "Informe o nome do banco de dados");

    o_Obtn1 = new QToolButton(this);
    o_Obtn1->setObjectName(QStringLiteral("o_Obtn1"));
    o_Obtn1->setGeometry(545, 100, 24, 24);
    o_Obtn1->setAutoRaise(true);  // flat
    o_Obtn1->setIcon(resourceBitmap(kBinoculars));
    o_Obtn1->setIconSize(QSize(24, 24));
    // A click also leaves the focus where it was, so pressing this button does not by itself count
    // as leaving the kind list.
    o_Obtn1->setFocusPolicy(Qt::NoFocus);  // not a tab stop
    o_Obtn1->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    o_Obtn1->setToolTip(qs("Clique aqui para Buscar o local de um arquivo de banco de dados"));

    label("Usuario:", 62, 132);
    oUSUARIO = lineEdit("oUSUARIO", 120, 130, 150, 30, "Informe o usuario para a conexão");

    label("Senha:", 330, 132);
    oSENHA = lineEdit("oSENHA", 385, 130, 150, 30, "Informe a senha do usuario");
    // Only the display is masked: text() and textChanged still carry the real password, which the
    // binding below needs.
    oSENHA->setEchoMode(QLineEdit::Password);

    label("CharSet:", 64, 162);
    oCHARSET = lineEdit("oCHARSET", 120, 160, 150, 15, "Informe o Ecoding ou Charset de conexão");

    // The row below the charset was left free: the choice takes it without
    // moving a control. It is no input of the profile, so a tested profile
    // (whose inputs are locked) still lets the page be changed before export.
    label("Página de Código:", 13, 192);
    oPAGINA_CODIGO = new QComboBox(this);
    oPAGINA_CODIGO->setObjectName(QStringLiteral("oPAGINA_CODIGO"));
    oPAGINA_CODIGO->setGeometry(120, 190, 415, 24);
    // Each entry carries its page number as item data, with 0 for the entry without a page;
    // showCodePage and codePageChosen both rely on that 0.
    for (const CodePageChoice& c : codePageChoices())
        oPAGINA_CODIGO->addItem(qs(c.text), c.page != nullptr ? c.page->number() : 0);
    oPAGINA_CODIGO->setToolTip(qs("Selecione a página de código do texto das tabelas exportadas"));

    oButton1_export = button("oButton1_export", "&Exportar para DBF", 10, 180, kCheckMark,
                             "Clique aqui para exportar para DBF");
    oButton1 = button("oButton1", "&Salvar / Testa", 355, 130, kCheckMark,
                      "Clique aqui para salvar os dados da conexão e realizar o teste de conexão");
    oButton2 = button("oButton2", "&Fechar", 495, 100, kExitDoor, "Sair do sistema");

    // Each field writes its text back into the profile value it is bound to.
    auto bind = [this](QLineEdit* e, std::string Profile::*value) {
        // textChanged, unlike textEdited, also fires when the program sets the text, so showField
        // needs no separate write to the profile.
        connect(e, &QLineEdit::textChanged, this,
                [this, value](const QString& t) { flow_.profile().*value = t.toStdString(); });
    };
    bind(oPORTA, &Profile::VPORTA);
    bind(oHOST, &Profile::VHOST);
    bind(oDATABASE, &Profile::VDATABASE);
    bind(oUSUARIO, &Profile::VUSUARIO);
    bind(oSENHA, &Profile::VSENHA);
    bind(oCHARSET, &Profile::VCHARSET);

    // activated fires only on a choice by the user, so setCurrentIndex in showProfile and
    // showCodePage does not call back into the flow.
    connect(oTIPO_SQL, &QComboBox::activated, this, [this](int) { windows_.guarded([this] { kindChosen(); }); });
    connect(oPAGINA_CODIGO, &QComboBox::activated, this,
            [this](int index) { windows_.guarded([this, index] { codePageChosen(index); }); });
    connect(o_Obtn1, &QToolButton::clicked, this,
            [this] { windows_.guarded([this] { flow_.pickDatabaseFile(); }); });
    connect(oButton1_export, &QPushButton::clicked, this,
            [this] { windows_.guarded([this] { flow_.exportTables(); }); });
    connect(oButton1, &QPushButton::clicked, this, [this] { windows_.guarded([this] { flow_.save(); }); });
    // No guard is needed here: closing the dialog leads to reject(), which has its own.
    connect(oButton2, &QPushButton::clicked, this, [this] { close(); });

    showProfile();
    // Export stays off until setTested(true) is called.
    oButton1_export->setEnabled(false);

    // The available area leaves out panels and docks. With 1920 x 1080 free, the centre (959, 539)
    // less (300, 140) puts the corner at (659, 399).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    windows_.attachMainWindow(this);
}

// Takes back the registration so that windows_ keeps no pointer to a destroyed window.
MainWindow::~MainWindow() { windows_.attachMainWindow(nullptr); }

void MainWindow::showProfile() {
    const Profile& p = flow_.profile();
    // The kind list starts on the first kind whose text begins with the loaded kind.
    int index = 0;
    // The comparison is case-sensitive. An empty kind matches the first entry, and an unknown one
    // falls back to it too. The profile keeps its loaded kind until kindChosen runs.
    const QString kind = qs(p.VTIPO_SQL);
    for (int i = 0; i < oTIPO_SQL->count(); ++i)
        if (oTIPO_SQL->itemText(i).startsWith(kind)) {
            index = i;
            break;
        }
    oTIPO_SQL->setCurrentIndex(index);
    const Profile copy = p;  // setting one field's text writes it back into the profile
    oPORTA->setText(qs(copy.VPORTA));
    oHOST->setText(qs(copy.VHOST));
    oDATABASE->setText(qs(copy.VDATABASE));
    oUSUARIO->setText(qs(copy.VUSUARIO));
    oSENHA->setText(qs(copy.VSENHA));
    oCHARSET->setText(qs(copy.VCHARSET));
    showCodePage();
}

void MainWindow::showCodePage() {
    const CodePage* page = flow_.codePage();
    // findData gives -1 for a page that is not listed; raising it to 0 selects the first entry
    // instead of leaving the list blank.
    oPAGINA_CODIGO->setCurrentIndex(std::max(0, oPAGINA_CODIGO->findData(page != nullptr ? page->number() : 0)));
}

void MainWindow::codePageChosen(int index) {
    const int number = oPAGINA_CODIGO->itemData(index).toInt();
    flow_.chooseCodePage(number != 0 ? codePageByNumber(number) : nullptr);
    showCodePage();  // the list shows the page the exports use
}

// Null for the kind, which is a list and not a line edit, so callers must check the result.
QLineEdit* MainWindow::edit(ProfileField field) const {
    switch (field) {
        case ProfileField::Host: return oHOST;
        case ProfileField::Database: return oDATABASE;
        case ProfileField::User: return oUSUARIO;
        case ProfileField::Password: return oSENHA;
        case ProfileField::Port: return oPORTA;
        case ProfileField::Charset: return oCHARSET;
        case ProfileField::Kind: return nullptr;
    }
    return nullptr;
}

void MainWindow::showField(ProfileField field, const std::string& text) {
    if (QLineEdit* e = edit(field)) {
        e->setText(qs(text));
        e->update();
    }
}

// Qt ignores setFocus on a disabled control, so enable the inputs first. Moving the focus off the
// kind list also runs kindChosen through eventFilter, even in the middle of a flow step.
void MainWindow::focusField(ProfileField field) {
    if (field == ProfileField::Kind) oTIPO_SQL->setFocus(Qt::OtherFocusReason);
    else if (QLineEdit* e = edit(field)) e->setFocus(Qt::OtherFocusReason);
}

// Any value other than FilePicker acts on the charset field.
void MainWindow::enableControl(MainControl control, bool on) {
    (control == MainControl::FilePicker ? static_cast<QWidget*>(o_Obtn1) : oCHARSET)->setEnabled(on);
}

// Switches the charset on or off regardless of an earlier enableControl, so a separate setting for
// it must come afterwards. The file picker is left as it is.
void MainWindow::enableInputs(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(oTIPO_SQL), static_cast<QWidget*>(oHOST),
                       static_cast<QWidget*>(oPORTA), static_cast<QWidget*>(oDATABASE),
                       static_cast<QWidget*>(oUSUARIO), static_cast<QWidget*>(oSENHA),
                       static_cast<QWidget*>(oCHARSET)})
        w->setEnabled(on);
}

void MainWindow::setTested(bool tested) {
    oButton1_export->setEnabled(tested);
    enableInputs(!tested);
}

// The list has no binding like the line edits, so its full entry text is stored here before the
// flow is told. One choice can run this twice: on selection and again when the focus leaves.
void MainWindow::kindChosen() {
    flow_.profile().VTIPO_SQL = oTIPO_SQL->currentText().toStdString();
    flow_.kindChanged();
}

// The window stays open unless the flow agrees. It ends through done(0), since calling close()
// here would lead back into this method.
void MainWindow::reject() {
    windows_.guarded([this] {
        if (flow_.exitRequested()) QDialog::done(0);
    });
}

// Sees only keys the focused control did not consume. Enter in oPORTA moves to oHOST, as the tab
// order follows creation; disabled controls are skipped. Other keys go to QDialog, which turns Esc
// into reject().
void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter clicks a focused button and otherwise moves to the next control.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget())) b->click();
        else focusNextChild();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the kind list applies the kind again (opening its own list does not count).
    if (watched == oTIPO_SQL && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        windows_.guarded([this] { kindChosen(); });
    // The event is passed on, so the list still handles its own loss of focus after the kind has
    // been applied.
    return QDialog::eventFilter(watched, event);
}

}  // namespace pelorix::ui
