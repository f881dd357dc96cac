#include "ui/FormSignIn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormSignIn::TFormSignIn(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSignIn"));
    setWindowTitle(QStringLiteral("Sign in"));
    // The main window goes on showing the log; only this window takes input.
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    LabelSignIn = new QLabel(this);
    LabelSignIn->setObjectName(QStringLiteral("LabelSignIn"));
    LabelSignIn->setTextFormat(Qt::PlainText);
    LabelSignIn->setWordWrap(true);
    LabelSignIn->setMinimumWidth(300);
    column->addWidget(LabelSignIn);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setDefault(true);
    row->addWidget(ButtonCancel);
    column->addLayout(row);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormSignIn::ShowFor(const QString &provider)
{
    const QString text = QStringLiteral("Signing in to %1 in your browser. Finish the sign-in on the page that opened "
                                        "there; Pelorin goes on once the provider sends you back.")
                             .arg(provider);
    LabelSignIn->setText(text);
    LabelSignIn->setAccessibleName(text);
    show();
    raise();
}

void TFormSignIn::Ended()
{
    if (!isVisible())
        return;
    // done() would say rejected; hide() says nothing.
    hide();
}
