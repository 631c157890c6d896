/*
 * Shows a report as read-only, fixed-width text in a resizable dialog, with one button that
 * accepts and so closes it.
 */
#include "ui/error_dialog.h"


#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorix::ui {

ErrorDialog::ErrorDialog(const QString& report, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Error.log"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(640, 400);

    text_ = new QPlainTextEdit(report, this);
    text_->setReadOnly(true);
    // Long report lines scroll sideways instead of breaking.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    close_ = new QPushButton(QStringLiteral("Close"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, which would make Enter
    // click this one.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    // Otherwise the text, created first, would come first for the focus.
    close_->setFocus();
}

}  // namespace pelorix::ui
