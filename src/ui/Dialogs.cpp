#include "ui/Dialogs.h"

#include "session/SocketLayer.h"
#include "ui/DisplayText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::optional<TDialogs::TScript> &ActiveScript()
{
    // Empty until StartScript, and empty means real dialogs.
    static std::optional<TDialogs::TScript> script;
    return script;
}

// Takes the next queued answer; false when none is left.
bool NextAnswer(std::deque<bool> &answers)
{
    if (answers.empty())
        return false;
    // Copied before pop_front, which destroys the element.
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

// A text of the certificate's on one line of the box, and of a length a
// box can show: a line break, a tab or a direction override in a name could
// make it pass for another line or another name.
QString OneLine(QString text)
{
    constexpr qsizetype MaxLength = 256;
    // Cutting first also bounds the loop below. The ellipsis counts towards the limit: 300 units
    // become 255 plus the ellipsis, 256 in all.
    if (text.size() > MaxLength)
        text = text.left(MaxLength - 1) + QChar(0x2026);
    // Each unit is replaced by exactly one space, so the length stays within the limit. Direction
    // overrides fall under Other_Format.
    for (QChar &c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    // A field without a value shows as "(none)", so its label never stands alone.
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

QString OneLine(const std::string &bytes)
{
    // Decoding comes first because the categories above are judged on characters, not on raw
    // bytes.
    return OneLine(DisplayText(bytes));
}

QString CertificateText(const TCertificateInfo &certificate, const QString &hostPort, bool changed)
{
    // Cleaned once here, as the host appears in up to two lines below.
    const QString host = OneLine(hostPort);
    QStringList lines;
    if (certificate.Problems.empty()) {
        lines << QStringLiteral("The certificate of %1 could not be verified.").arg(host);
    } else {
        lines << QStringLiteral("The certificate of %1 could not be verified:").arg(host);
        // Each problem takes exactly one line, since OneLine leaves no line break in it.
        for (const std::string &problem : certificate.Problems)
            lines << OneLine(problem);
    }
    if (changed)
        lines << QString() << QStringLiteral("The certificate for %1 has changed since you trusted it.").arg(host);
    // The values go through OneLine one by one; cleaning the joined text instead would also remove
    // the breaks between these lines.
    lines << QString() << "Subject: " + OneLine(certificate.Subject) << "Issuer: " + OneLine(certificate.Issuer)
          << "Valid from: " + OneLine(certificate.ValidFrom) << "Valid to: " + OneLine(certificate.ValidTo)
          << "SHA-256 fingerprint: " + OneLine(certificate.Sha256);
    lines << QString() << QStringLiteral("Trust it only if you know it is the server's own.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void TDialogs::ShowError(QWidget *parent, const QString &caption, const QString &text)
{
    if (TScript *script = Script()) {
        script->ErrorCaptions.push_back(caption);
        script->Errors.push_back(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    // The default, Qt::AutoText, would render a text that looks like rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TDialogs::Confirm(QWidget *parent, const QString &caption, const QString &text)
{
    if (TScript *script = Script()) {
        script->QuestionCaptions.push_back(caption);
        script->Questions.push_back(text);
        // The question is recorded even when the queue is empty and the answer falls back to
        // false.
        return NextAnswer(script->ConfirmAnswers);
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    // Closing the box or pressing Escape then makes exec() return Cancel, which gives false.
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

bool TDialogs::ConfirmApply(QWidget *parent, const QString &text)
{
    const QString caption = QStringLiteral("Apply");
    if (TScript *script = Script()) {
        script->QuestionCaptions.push_back(caption);
        script->Questions.push_back(text);
        return NextAnswer(script->ConfirmAnswers);
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *apply = box.addButton(QStringLiteral("Apply"), QMessageBox::AcceptRole);
    apply->setObjectName(QStringLiteral("ButtonApplyNow"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Deleting for good is never what Enter does by accident.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == apply;
}

std::optional<std::vector<int>> TDialogs::ChooseRows(QWidget *parent, const QString &caption, const QString &text,
                                                     const std::vector<QString> &rows, const QString &action)
{
    if (TScript *script = Script()) {
        script->RowsOffered.push_back(rows);
        if (script->RowAnswers.empty())
            return std::nullopt;
        std::optional<std::vector<int>> answer = script->RowAnswers.front();
        script->RowAnswers.pop_front();
        return answer;
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(caption);
    auto *column = new QVBoxLayout(&dialog);
    auto *label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("ListRows"));
    list->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const QString &row : rows)
        list->addItem(OneLine(row));
    label->setBuddy(list);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *take = buttons->addButton(action, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    take->setEnabled(false);
    QObject::connect(list, &QListWidget::itemSelectionChanged, take,
                     [list, take] { take->setEnabled(!list->selectedItems().isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (rows.size() == 1)
        list->setCurrentRow(0);
    column->addWidget(label);
    column->addWidget(list);
    column->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<int> chosen;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected())
            chosen.push_back(row);
    return chosen;
}

std::optional<QFont> TDialogs::ChooseFont(QWidget *parent, const QFont &initial)
{
    if (TScript *script = Script()) {
        script->FontsOffered.push_back(initial);
        if (script->FontAnswers.empty())
            return std::nullopt;
        // A queued answer may itself be empty, which lets a script cancel one choice and go on to
        // the next.
        std::optional<QFont> answer = script->FontAnswers.front();
        script->FontAnswers.pop_front();
        return answer;
    }
    bool confirmed = false;
    // On cancel getFont returns the initial font, so only the flag tells a cancel from choosing
    // the same font again.
    const QFont chosen = QFontDialog::getFont(&confirmed, initial, parent);
    if (!confirmed)
        return std::nullopt;
    return chosen;
}

bool TDialogs::ConfirmCertificate(QWidget *parent, const TCertificateInfo &certificate, const QString &hostPort,
                                  bool changed)
{
    // Built before the script is asked, so a script records the same text that the box would show.
    const QString text = CertificateText(certificate, hostPort, changed);
    if (TScript *script = Script()) {
        script->Certificates.push_back(text);
        return NextAnswer(script->CertificateAnswers);
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Certificate"), text, QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    // The box owns this button, so the pointer is good for the comparison below while the box
    // lives.
    QPushButton *trust = box.addButton(QStringLiteral("&Trust this certificate"), QMessageBox::AcceptRole);
    trust->setObjectName(QStringLiteral("ButtonTrust"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // For a button added with its own text, exec() returns no standard button value, so the
    // clicked button itself is compared. Any other way out gives false.
    return box.clickedButton() == trust;
}

std::optional<QString> TDialogs::ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &suggested)
{
    if (TScript *script = Script()) {
        script->SaveFileSuggestions.push_back(suggested);
        if (script->SaveFileAnswers.empty())
            return std::nullopt;
        const std::optional<QString> answer = script->SaveFileAnswers.front();
        script->SaveFileAnswers.pop_front();
        return answer;
    }
    const QString chosen = QFileDialog::getSaveFileName(parent, caption, suggested);
    // Qt reports a cancel as an empty name, which becomes an empty optional here.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

TDialogs::TScript &TDialogs::StartScript()
{
    // Any earlier script is destroyed with its answers and records. The returned reference holds
    // until the next StartScript or StopScript.
    return ActiveScript().emplace();
}

void TDialogs::StopScript()
{
    ActiveScript().reset();
}

TDialogs::TScript *TDialogs::Script()
{
    std::optional<TScript> &script = ActiveScript();
    // Points into the static optional, so callers must not delete it or keep it past StopScript.
    return script ? &*script : nullptr;
}
