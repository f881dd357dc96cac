#pragma once

#include "mime/MimeMessage.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMessageBrowser;

// A message parsed and read once, as a view showing Preference reads it.
struct TMessageRead
{
    TMimeMessage Message;
    TMimeContent Content;
    TMimePreference Preference = TMimePreference::Plain;
};

// A message as a person reads it: the header fields a reader needs, the
// decoded body (plain text, or HTML that fetches nothing) and the list of
// attachments, which are saved, never opened.
class TMessageView : public QWidget
{
    Q_OBJECT

public:
    // The rich-text engine lays out every line of its document: the text it
    // is handed (header fields, forwarded blocks, body) stops at about this
    // many bytes, the whole staying in the Source view.
    static constexpr std::size_t TextLimit = 256 * 1024;

    explicit TMessageView(QWidget *parent = nullptr);
    ~TMessageView() override;

    // The costly part of showing a message (parsing; the first read, which
    // decodes every attachment to measure it). It touches no widget: any
    // thread may call it, the result then belonging to the caller.
    static TMessageRead ReadMessage(TMimeBytes bytes, TMimePreference preference);

    // Plain text or HTML, as "Show HTML" says.
    TMimePreference Preference() const;

    // Shows a message read by ReadMessage; the view keeps it for saving
    // attachments and for reading it again when "Show HTML" changes.
    void ShowMessage(TMessageRead read);

    TMessageBrowser *Text() const { return TextMsg; }

    void CheckBoxHtmlClick();
    void ButtonSaveAsClick();

private:
    void Render();
    void Show(const TMimeContent &content);
    void LinkClicked(const QUrl &url);
    const QTreeWidgetItem *SelectedAttachment() const;
    void FitAttachmentList();
    QByteArray ContentImage(const QString &contentId) const;

    std::unique_ptr<TMimeMessage> Message;
    TMessageBrowser *TextMsg;
    QCheckBox *CheckBoxHtml;
    QLabel *LabelAttachments;
    QTreeWidget *ListAttachments;
    QPushButton *ButtonSaveAs;
};
