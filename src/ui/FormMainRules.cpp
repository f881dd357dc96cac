// The rules: read from the settings file at creation, edited in the rules
// dialog, and shown in the list as a colour and a Why column.
#include "ui/FormMain.h"

#include "ui/Application.h"
#include "ui/FormRules.h"

#include <QAction>
#include <QColor>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

namespace {

// Light enough that the text and the selection stay readable.
const QColor MarkedForDeletion(255, 214, 214);
const QColor MarkedToKeep(218, 242, 218);

} // namespace

void TFormMain::LoadRules()
{
    RulesFile = std::make_unique<TRulesStore>(SettingsPath);
    FMessages.SetMarkLook([](TRowMark mark) { return QVariant(mark == rmDelete ? MarkedForDeletion : MarkedToKeep); });
    ApplyRules(RulesFile->Load(), false);
    AutomaticAccounts = RulesFile->AutomaticAccounts();
    FSession.SetDeleteMarkedAutomatically(AutomaticAccounts);
    for (const TRuleSet::TProblem &problem : FSession.Rules().Problems())
        FView.LogLine("Rule \"" + problem.Entry.Name + "\" is ignored: " + problem.Error);
}

void TFormMain::MenuItemRulesClick()
{
    const std::string account = FSession.AccountKey();
    auto *dialog = new TFormRules(RuleEntries, account, AutomaticAccounts.contains(account), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, account] {
        RunGuarded([&] {
            const bool automatic = dialog->DeleteAutomatically();
            if (automatic)
                AutomaticAccounts.insert(account);
            else
                AutomaticAccounts.erase(account);
            FSession.SetDeleteMarkedAutomatically(AutomaticAccounts);
            ApplyRules(dialog->Entries(), true);
            RulesFile->SetAutomatic(account, automatic);
        });
    });
    dialog->open();
}

void TFormMain::ApplyRules(std::vector<TRuleEntry> entries, bool save)
{
    RuleEntries = std::move(entries);
    FSession.SetRules(TRuleSet(RuleEntries));
    ShowRules();
    // The rules take effect even when the file cannot take them: the error
    // is shown, and they are written again at the next change.
    if (save)
        RulesFile->Save(RuleEntries);
}

void TFormMain::ShowDeleteMarked()
{
    const bool marked = FView.DeleteEnabled() && FMessages.MarkedCount() > 0;
    if (ButtonDeleteMarked->isEnabled() != marked)
        ButtonDeleteMarked->setEnabled(marked);
}

void TFormMain::ShowRules()
{
    const bool on = !FSession.Rules().Empty();
    ListView->setColumnHidden(mcWhy, !on);
    ButtonDeleteMarked->setVisible(on);
    ShowButtons();
}
