#pragma once

#include "mime/MimeMessage.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TMessageBrowser;

// A message as a person reads it: the header fields a reader needs, the
// decoded body (plain text, or HTML that fetches nothing) and the list of
// attachments, which are saved, never opened.
class TMessageView : public QWidget
{
    Q_OBJECT

public:
    explicit TMessageView(QWidget *parent = nullptr);
    ~TMessageView() override;

    // Shows message; the view keeps it for saving attachments.
    void ShowMessage(TMimeMessage message);

    TMessageBrowser *Text() const { return TextMsg; }

    void CheckBoxHtmlClick();
    void ButtonSaveAsClick();

private:
    void Render();
    void LinkClicked(const QUrl &url);

    std::unique_ptr<TMimeMessage> Message;
    TMessageBrowser *TextMsg;
    QCheckBox *CheckBoxHtml;
    QLabel *LabelAttachments;
    QTreeWidget *ListAttachments;
    QPushButton *ButtonSaveAs;
};
