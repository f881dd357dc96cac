#include "ui/Dialogs.h"

#include <QFontDialog>
#include <QMessageBox>

namespace {

std::optional<TDialogs::TScript> &ActiveScript()
{
    static std::optional<TDialogs::TScript> script;
    return script;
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
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TDialogs::Confirm(QWidget *parent, const QString &caption, const QString &text)
{
    if (TScript *script = Script()) {
        script->QuestionCaptions.push_back(caption);
        script->Questions.push_back(text);
        if (script->ConfirmAnswers.empty())
            return false;
        const bool answer = script->ConfirmAnswers.front();
        script->ConfirmAnswers.pop_front();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

std::optional<QFont> TDialogs::ChooseFont(QWidget *parent, const QFont &initial)
{
    if (TScript *script = Script()) {
        script->FontsOffered.push_back(initial);
        if (script->FontAnswers.empty())
            return std::nullopt;
        std::optional<QFont> answer = script->FontAnswers.front();
        script->FontAnswers.pop_front();
        return answer;
    }
    bool confirmed = false;
    const QFont chosen = QFontDialog::getFont(&confirmed, initial, parent);
    if (!confirmed)
        return std::nullopt;
    return chosen;
}

TDialogs::TScript &TDialogs::StartScript()
{
    return ActiveScript().emplace();
}

void TDialogs::StopScript()
{
    ActiveScript().reset();
}

TDialogs::TScript *TDialogs::Script()
{
    std::optional<TScript> &script = ActiveScript();
    return script ? &*script : nullptr;
}
