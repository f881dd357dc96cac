#pragma once

#include "rules/Rule.h"
#include "rules/RuleSet.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TRuleComposer;

// The rules dialog: every rule of the settings file with its name and text,
// editable in place; a rule that does not parse stays in the list with the
// reason beside it, and is ignored until it is mended. Lists of addresses
// and domains, one a line, come in from a text file as rules of their own.
// The account's choice to delete marked messages automatically is here too.
class TFormRules : public QDialog
{
    Q_OBJECT

public:
    // account is the one of the main window ("user@server"): "Add for this
    // account" writes its rules for it, and automatic is its choice.
    TFormRules(const std::vector<TRuleEntry> &entries, std::string account, bool automatic, QWidget *parent = nullptr);

    std::vector<TRuleEntry> Entries() const;
    bool DeleteAutomatically() const;

    // Where a list to import is read from; nothing when the user cancels.
    // Tests answer it themselves.
    std::function<std::optional<QString>()> ChooseImportFile;

    // Adds a rule for each address ("ann@example.org": From is it) and each
    // domain ("example.org": From ends with it) of the file, one a line;
    // blank lines and lines from '#' on are passed over, and so is a line
    // that is neither or whose rule is there already. The summary says what
    // was taken and what was not.
    void ImportList(const QString &path, TRuleAction action);

    // The most lines a list file may have, and the longest line taken.
    static constexpr int MaxListLines = 10000;
    static constexpr qint64 MaxLineBytes = 1024;

private:
    void CreateControls();
    void AddRow(const TRuleEntry &entry);
    // Adds the rule the composer makes (or one to write in place, when it
    // has no value), for every account or for the window's.
    void AddRule(bool forAccount);
    void RemoveRule();
    void Import(TRuleAction action);
    // Says of each row whether it parses, and whether the list can be kept.
    void CheckRows();

    std::string Account;
    QLabel *LabelHelp = nullptr;
    QTableWidget *TableRules = nullptr;
    TRuleComposer *Composer = nullptr;
    QLabel *LabelSummary = nullptr;
    QPushButton *ButtonAdd = nullptr;
    QPushButton *ButtonAddAccount = nullptr;
    QPushButton *ButtonRemove = nullptr;
    QPushButton *ButtonImportKeep = nullptr;
    QPushButton *ButtonImportDelete = nullptr;
    QCheckBox *CheckBoxAutomatic = nullptr;
    QDialogButtonBox *Buttons = nullptr;
    bool Checking = false;
};
