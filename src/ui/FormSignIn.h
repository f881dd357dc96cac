#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Shown while the browser is open for an OAuth2 sign-in: what is going on,
// and Cancel. Cancel, Escape and closing the window all give up the sign-in
// (the rejected signal); the window is closed from outside when the sign-in
// ends by itself.
class TFormSignIn : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSignIn(QWidget *parent = nullptr);

    // Shows the window for a sign-in at provider.
    void ShowFor(const QString &provider);
    // Hides it without the rejected signal: the sign-in ended.
    void Ended();

private:
    QLabel *LabelSignIn = nullptr;
    QPushButton *ButtonCancel = nullptr;
};
