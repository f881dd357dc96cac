#include "ui/MessageView.h"

#include "ui/Dialogs.h"
#include "ui/DisplayText.h"
#include "ui/MessageBrowser.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextFormat>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The attachment list shows at least this many rows (fewer when there are
// fewer) and grows with the window, a quarter of what the text gets, up to
// all of its rows.
constexpr int AttachmentRowsAtLeast = 3;
constexpr int TextStretch = 4;
constexpr int AttachmentStretch = 1;

// An image the HTML shows from the message itself is read whole into
// memory: a larger one is only listed, to be saved.
constexpr qsizetype MaxImageBytes = 16 * 1024 * 1024;

// The length is passed on, so a NUL inside the text doesn't cut it short; bytes that aren't valid
// UTF-8 become replacement characters.
QString Utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without a decoded date the header's own text is shown; if that is empty too, Show leaves the
// Date line out.
QString DateText(const TMimeHeader &header)
{
    if (!header.Date)
        return Utf8(header.DateText);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(*header.Date).toLocalTime();
    return QLocale().toString(local, QLocale::LongFormat);
}

// A file name to offer for an attachment: never a path, never hidden, and
// read as it is written.
QString SafeFileName(const TMimeAttachment &attachment)
{
    QString name = StripFormatCharacters(Utf8(attachment.Name));
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty()) {
        name = QStringLiteral("attachment");
        const QString suffix = QMimeDatabase().mimeTypeForName(Utf8(attachment.Type)).preferredSuffix();
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
    }
    return name;
}

// Links worth offering to open; anything else (file:, javascript:, cid:)
// goes nowhere.
bool MayOpen(const QUrl &url)
{
    // A relative link has an empty scheme and is therefore refused as well.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
           scheme == QLatin1String("ftp");
}

} // namespace

TMessageView::TMessageView(QWidget *parent)
    : QWidget(parent), TextMsg(new TMessageBrowser(this)),
      CheckBoxHtml(new QCheckBox(QStringLiteral("Show &HTML"), this)),
      LabelAttachments(new QLabel(QStringLiteral("&Attachments:"), this)), ListAttachments(new QTreeWidget(this)),
      ButtonSaveAs(new QPushButton(QStringLiteral("&Save As..."), this))
{
    TextMsg->setObjectName(QStringLiteral("TextMsg"));
    TextMsg->setAccessibleName(QStringLiteral("Message text"));
    CheckBoxHtml->setObjectName(QStringLiteral("CheckBoxHtml"));
    CheckBoxHtml->setToolTip(QStringLiteral("Show the HTML version of the message instead of its plain text"));
    ListAttachments->setObjectName(QStringLiteral("ListAttachments"));
    ListAttachments->setAccessibleName(QStringLiteral("Attachments"));
    ButtonSaveAs->setObjectName(QStringLiteral("ButtonSaveAs"));
    LabelAttachments->setBuddy(ListAttachments);

    ListAttachments->setColumnCount(3);
    ListAttachments->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size")});
    ListAttachments->setRootIsDecorated(false);
    ListAttachments->setUniformRowHeights(true);
    ListAttachments->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TextMsg, TextStretch);
    layout->addWidget(CheckBoxHtml);
    layout->addWidget(LabelAttachments);
    auto *attachmentRow = new QHBoxLayout();
    attachmentRow->addWidget(ListAttachments, 1);
    attachmentRow->addWidget(ButtonSaveAs, 0, Qt::AlignTop);
    layout->addLayout(attachmentRow, AttachmentStretch);

    CheckBoxHtml->hide();
    LabelAttachments->hide();
    ListAttachments->hide();
    ButtonSaveAs->hide();
    ButtonSaveAs->setEnabled(false);

    TextMsg->ContentImage = [this](const QString &contentId) { return ContentImage(contentId); };
    connect(TextMsg, &QTextBrowser::anchorClicked, this, &TMessageView::LinkClicked);
    connect(CheckBoxHtml, &QCheckBox::clicked, this, &TMessageView::CheckBoxHtmlClick);
    connect(ButtonSaveAs, &QPushButton::clicked, this, &TMessageView::ButtonSaveAsClick);
    connect(ListAttachments, &QTreeWidget::itemSelectionChanged, this,
            [this] { ButtonSaveAs->setEnabled(SelectedAttachment() != nullptr); });
}

TMessageView::~TMessageView() = default;

TMessageRead TMessageView::ReadMessage(TMimeBytes bytes, TMimePreference preference)
{
    TMimeMessage message = TMimeMessage::Parse(std::move(bytes));
    TMimeContent content = message.Read(preference, TextLimit);
    return TMessageRead{std::move(message), std::move(content), preference};
}

TMimePreference TMessageView::Preference() const
{
    return CheckBoxHtml->isChecked() ? TMimePreference::Html : TMimePreference::Plain;
}

void TMessageView::ShowMessage(TMessageRead read)
{
    Message = std::make_unique<TMimeMessage>(std::move(read.Message));
    // The box may have changed between the read and this call. Content of the other kind is then
    // dropped and the message read again here, on the GUI thread.
    if (read.Preference == Preference())
        Show(read.Content);
    else
        Render();
}

void TMessageView::CheckBoxHtmlClick()
{
    // Render needs a message, and there is none until the first ShowMessage.
    if (Message)
        Render();
}

// Reads the message again: the attachments were measured by the first read,
// so this costs about the text.
void TMessageView::Render()
{
    Show(Message->Read(Preference(), TextLimit));
}

// Builds the document: header fields, notes on what was broken, the body;
// and the attachment list.
void TMessageView::Show(const TMimeContent &content)
{
    TextMsg->ClearMessage();
    QTextCursor cursor(TextMsg->document());
    QTextCharFormat label;
    label.setFontWeight(QFont::Bold);
    const QTextCharFormat plain;
    const auto field = [&](const QString &name, const QString &value) {
        if (value.isEmpty())
            return;
        if (cursor.position() > 0)
            cursor.insertBlock(QTextBlockFormat(), plain);
        cursor.insertText(name + QStringLiteral(": "), label);
        cursor.insertText(value, plain);
    };
    const TMimeHeader &header = content.Header;
    field(QStringLiteral("From"), Utf8(header.From));
    field(QStringLiteral("To"), Utf8(header.To));
    field(QStringLiteral("Cc"), Utf8(header.Cc));
    field(QStringLiteral("Date"), DateText(header));
    field(QStringLiteral("Subject"), Utf8(header.Subject));

    QTextCharFormat note;
    note.setFontItalic(true);
    QStringList notes;
    // A note may quote a file name, whose format characters would turn the
    // rest of the sentence around.
    for (const std::string &text : content.Notes)
        notes << ShowFormatCharacters(Utf8(text));
    if (content.TextCut)
        notes << QStringLiteral("The text is longer than %1: only its beginning is shown here; the Source view "
                                "has all of it.")
                     .arg(QLocale().formattedDataSize(TextLimit));
    if (content.FieldCut)
        notes << QStringLiteral("A header field or file name is longer than %1: only its beginning is shown here; "
                                "the Source view has all of it.")
                     .arg(QLocale().formattedDataSize(MaxFieldBytes));
    for (const QString &text : notes) {
        cursor.insertBlock(QTextBlockFormat(), note);
        cursor.insertText(text, note);
    }
    cursor.insertHtml(QStringLiteral("<hr>"));
    cursor.insertBlock(QTextBlockFormat(), plain);

    if (content.Body.empty())
        cursor.insertText(QStringLiteral("This message has no text part."), note);
    // A short rule between parts side by side: shorter than the one under
    // the header, so it does not read as the end of the message.
    QTextBlockFormat separator;
    separator.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 30));
    for (const TMimeText &piece : content.Body) {
        if (piece.Separated) {
            // The cursor is in an empty block here: plain text ends with a
            // line break, HTML with a new block.
            cursor.setBlockFormat(separator);
            cursor.insertBlock(QTextBlockFormat(), plain);
        }
        if (piece.Kind == TMimeText::TKind::Html) {
            cursor.insertHtml(Utf8(piece.Text));
            cursor.insertBlock(QTextBlockFormat(), plain);
        } else {
            cursor.insertText(Utf8(piece.Text), plain);
        }
    }
    TextMsg->moveCursor(QTextCursor::Start);

    CheckBoxHtml->setVisible(content.HasAlternatives);

    ListAttachments->clear();
    for (const TMimeAttachment &attachment : content.Attachments) {
        auto *item = new QTreeWidgetItem(ListAttachments);
        item->setText(0,
                      attachment.Name.empty() ? SafeFileName(attachment) : ShowFormatCharacters(Utf8(attachment.Name)));
        item->setText(1, ShowFormatCharacters(Utf8(attachment.Type)));
        item->setText(2, QLocale().formattedDataSize(static_cast<qint64>(attachment.Size)));
        item->setToolTip(2, QLocale().toString(static_cast<qulonglong>(attachment.Size)) + QStringLiteral(" bytes"));
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(attachment.Id)));
        item->setData(1, Qt::UserRole, SafeFileName(attachment));
    }
    const bool any = !content.Attachments.empty();
    if (any)
        FitAttachmentList();
    LabelAttachments->setVisible(any);
    ListAttachments->setVisible(any);
    ButtonSaveAs->setVisible(any);
    if (any)
        ListAttachments->setCurrentItem(ListAttachments->topLevelItem(0));
    ButtonSaveAs->setEnabled(SelectedAttachment() != nullptr);
}

// Room for a few rows at least and for all of them at most, so that the
// second attachment is in sight without scrolling and a window made taller
// shows more of a long list.
void TMessageView::FitAttachmentList()
{
    const int count = ListAttachments->topLevelItemCount();
    const int row = std::max(ListAttachments->sizeHintForRow(0), ListAttachments->fontMetrics().height());
    const int frame = 2 * ListAttachments->frameWidth() + ListAttachments->header()->sizeHint().height();
    ListAttachments->setMinimumHeight(frame + row * std::min(count, AttachmentRowsAtLeast));
    ListAttachments->setMaximumHeight(frame + row * count);
}

// The selected row, not the current one: a screen reader (or a program)
// may select a row without moving the current item.
const QTreeWidgetItem *TMessageView::SelectedAttachment() const
{
    const QList<QTreeWidgetItem *> selected = ListAttachments->selectedItems();
    return selected.size() == 1 ? selected.front() : nullptr;
}

void TMessageView::ButtonSaveAsClick()
{
    const QTreeWidgetItem *item = SelectedAttachment();
    if (!Message || !item)
        return;
    const std::size_t id = item->data(0, Qt::UserRole).toULongLong();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString suggested =
        QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(item->data(1, Qt::UserRole).toString());
    const std::optional<QString> path =
        TDialogs::ChooseSaveFileName(this, QStringLiteral("Save Attachment"), suggested);
    if (!path)
        return;
    // Written to a temporary file and renamed at the end: a failed save
    // leaves no half file and an earlier file of the name as it was.
    QSaveFile file(*path);
    bool saved = file.open(QIODevice::WriteOnly);
    if (saved) {
        saved = Message->SaveAttachment(id, [&file](std::string_view piece) {
            return file.write(piece.data(), static_cast<qint64>(piece.size())) == static_cast<qint64>(piece.size());
        });
        saved = saved ? file.commit() : (file.cancelWriting(), false);
    }
    if (!saved)
        TDialogs::ShowError(this, QStringLiteral("Pelorin"),
                            QStringLiteral("The attachment could not be saved as %1: %2")
                                .arg(QDir::toNativeSeparators(*path), file.errorString()));
}

QByteArray TMessageView::ContentImage(const QString &contentId) const
{
    const std::optional<std::size_t> id = Message ? Message->FindImage(contentId.toStdString()) : std::nullopt;
    if (!id)
        return {};
    QByteArray bytes;
    const bool whole = Message->SaveAttachment(*id, [&bytes](std::string_view piece) {
        if (bytes.size() + static_cast<qsizetype>(piece.size()) > MaxImageBytes)
            return false;
        bytes.append(piece.data(), static_cast<qsizetype>(piece.size()));
        return true;
    });
    return whole ? bytes : QByteArray();
}

void TMessageView::LinkClicked(const QUrl &url)
{
    if (!MayOpen(url))
        return;
    if (TDialogs::Confirm(this, QStringLiteral("Pelorin"),
                          QStringLiteral("Open this link?\n\n%1").arg(ShowFormatCharacters(url.toDisplayString()))))
        QDesktopServices::openUrl(url);
}
