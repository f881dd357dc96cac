#include "ui/FormRules.h"

#include "decode/TextUtils.h"
#include "platform/RulesStore.h"
#include "rules/TextMatch.h"
#include "ui/DisplayText.h"
#include "ui/RuleComposer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

enum TRulesColumn { rcName, rcRule, rcProblem, rcColumnCount };

const char *const HelpText =
    "One rule a line: delete or keep, \"if\", and a test, such as\n"
    "  delete if subject contains cheap pills\n"
    "  keep if from is ann@example.org\n"
    "  delete if from ends with spam.example\n"
    "  delete if header X-Spam-Flag is yes\n"
    "  delete if subject matches ^\\[SPAM\\]\n"
    "  delete if size larger than 5 MB      delete if age older than 30 days\n"
    "Texts compare without case; put one in quotes and add \"matching case\" to count it. "
    "\"for user@server\" before a rule keeps it to that account. A keep rule wins over every delete rule.";

std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

std::string CellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? Utf8(item->text()) : std::string();
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = AsciiLower(c);
    return text;
}

// "user@server" with both parts: the window's fields name an account.
bool NamesAnAccount(const std::string &account)
{
    return account.size() > 2 && account.front() != '@' && account.back() != '@';
}

// A line of a list: an address or a domain, UTF-8 without blanks, quotes
// or control characters.
bool IsAddressOrDomain(std::string_view text)
{
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > ' ' && byte != 0x7F && std::string_view("\"<>,;()[]\\").find(c) == std::string_view::npos;
    });
    return !text.empty() && printable && IsValidUtf8(text) &&
           (text.find('@') != std::string_view::npos || text.find('.') != std::string_view::npos);
}

} // namespace

TFormRules::TFormRules(const std::vector<TRuleEntry> &entries, std::string account, bool automatic, QWidget *parent)
    : QDialog(parent), Account(std::move(account))
{
    setObjectName(QStringLiteral("FormRules"));
    setWindowTitle(QStringLiteral("Rules"));
    CreateControls();
    for (const TRuleEntry &entry : entries)
        AddRow(entry);
    CheckBoxAutomatic->setChecked(automatic);
    // The choice is the account's: without one there is nothing to choose for.
    CheckBoxAutomatic->setEnabled(NamesAnAccount(Account));
    if (NamesAnAccount(Account))
        CheckBoxAutomatic->setText(CheckBoxAutomatic->text() + " (" + DisplayText(Account) + ")");
    ChooseImportFile = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import a list"));
        return path.isEmpty() ? std::nullopt : std::optional(path);
    };
    CheckRows();
    resize(720, 440);
}

void TFormRules::CreateControls()
{
    auto *column = new QVBoxLayout(this);
    LabelHelp = new QLabel(QLatin1String(HelpText), this);
    LabelHelp->setObjectName(QStringLiteral("LabelHelp"));
    LabelHelp->setWordWrap(true);
    LabelHelp->setTextFormat(Qt::PlainText);
    column->addWidget(LabelHelp);

    TableRules = new QTableWidget(0, rcColumnCount, this);
    TableRules->setObjectName(QStringLiteral("TableRules"));
    TableRules->setAccessibleName(QStringLiteral("Rules"));
    TableRules->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Rule"), QStringLiteral("Problem")});
    TableRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableRules->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableRules->verticalHeader()->hide();
    TableRules->horizontalHeader()->setStretchLastSection(true);
    TableRules->setColumnWidth(rcName, 120);
    TableRules->setColumnWidth(rcRule, 300);
    TableRules->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    column->addWidget(TableRules, 1);

    LabelSummary = new QLabel(this);
    LabelSummary->setObjectName(QStringLiteral("LabelSummary"));
    LabelSummary->setTextFormat(Qt::PlainText);
    LabelSummary->setWordWrap(true);
    column->addWidget(LabelSummary);

    Composer = new TRuleComposer(this);
    column->addWidget(Composer);

    auto *row = new QHBoxLayout;
    const auto button = [this, row](QPushButton *&made, const char *name, const char *caption) {
        made = new QPushButton(QString::fromLatin1(caption), this);
        made->setObjectName(QLatin1String(name));
        made->setAutoDefault(false);
        row->addWidget(made);
    };
    button(ButtonAdd, "ButtonAdd", "&Add");
    button(ButtonAddAccount, "ButtonAddAccount", "Add for this a&ccount");
    button(ButtonRemove, "ButtonRemove", "Re&move");
    button(ButtonImportKeep, "ButtonImportKeep", "Import &keep list...");
    button(ButtonImportDelete, "ButtonImportDelete", "Import &delete list...");
    row->addStretch(1);
    column->addLayout(row);
    ButtonAddAccount->setEnabled(NamesAnAccount(Account));

    CheckBoxAutomatic = new QCheckBox(QStringLiteral("delete marked messages au&tomatically"), this);
    CheckBoxAutomatic->setObjectName(QStringLiteral("CheckBoxAutomatic"));
    CheckBoxAutomatic->setToolTip(QStringLiteral("For this account: the rows the rules mark are deleted as soon as "
                                                 "they are marked. Nothing is removed until Apply."));
    CheckBoxAutomatic->setAccessibleDescription(CheckBoxAutomatic->toolTip());
    column->addWidget(CheckBoxAutomatic);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    column->addWidget(Buttons);

    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ButtonAdd, &QPushButton::clicked, this, [this] { AddRule(false); });
    connect(ButtonAddAccount, &QPushButton::clicked, this, [this] { AddRule(true); });
    connect(ButtonRemove, &QPushButton::clicked, this, &TFormRules::RemoveRule);
    connect(ButtonImportKeep, &QPushButton::clicked, this, [this] { Import(TRuleAction::Keep); });
    connect(ButtonImportDelete, &QPushButton::clicked, this, [this] { Import(TRuleAction::Delete); });
    connect(TableRules, &QTableWidget::itemChanged, this, [this] { CheckRows(); });
}

void TFormRules::AddRow(const TRuleEntry &entry)
{
    const bool wasChecking = std::exchange(Checking, true);
    const int row = TableRules->rowCount();
    TableRules->insertRow(row);
    TableRules->setItem(row, rcName, new QTableWidgetItem(DisplayText(entry.Name)));
    TableRules->setItem(row, rcRule, new QTableWidgetItem(DisplayText(entry.Text)));
    auto *problem = new QTableWidgetItem;
    problem->setFlags(problem->flags() & ~Qt::ItemIsEditable);
    TableRules->setItem(row, rcProblem, problem);
    Checking = wasChecking;
}

void TFormRules::AddRule(bool forAccount)
{
    std::set<std::string> names;
    for (const TRuleEntry &entry : Entries())
        names.insert(Lower(entry.Name));
    int number = 1;
    while (names.contains(Lower("Rule " + std::to_string(number))))
        ++number;
    const std::string prefix = forAccount ? "for " + Account + " " : "";
    const bool composed = Composer->HasValue();
    AddRow(
        {"Rule " + std::to_string(number), prefix + (composed ? Composer->RuleText() : "delete if subject contains ")});
    CheckRows();
    const int row = TableRules->rowCount() - 1;
    TableRules->setCurrentCell(row, rcRule);
    if (!composed)
        TableRules->editItem(TableRules->item(row, rcRule));
}

void TFormRules::RemoveRule()
{
    std::set<int> rows;
    for (const QModelIndex &index : TableRules->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        TableRules->removeRow(*row);
    CheckRows();
}

void TFormRules::Import(TRuleAction action)
{
    if (const std::optional<QString> path = ChooseImportFile())
        ImportList(*path, action);
}

void TFormRules::ImportList(const QString &path, TRuleAction action)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LabelSummary->setText("Could not read " + QFileInfo(path).fileName() + ": " + file.errorString());
        return;
    }
    std::set<std::string> names;
    for (const TRuleEntry &entry : Entries())
        names.insert(Lower(entry.Name));
    const char *verb = action == TRuleAction::Keep ? "keep" : "delete";
    const std::string title = action == TRuleAction::Keep ? "Keep " : "Delete ";
    int taken = 0, passed = 0, lines = 0;
    while (!file.atEnd() && lines < MaxListLines) {
        ++lines;
        const std::string line = file.readLine(MaxLineBytes).toStdString();
        if (!line.ends_with('\n') && !file.atEnd()) {
            // No address is this long: the rest of the line goes unread.
            while (!file.atEnd() && !file.readLine(MaxLineBytes).endsWith('\n')) {
            }
            ++passed;
            continue;
        }
        std::string_view text = line;
        text = TrimBlanks(text.substr(0, text.find_first_of("#\r\n")));
        if (text.empty())
            continue;
        const std::string name = title + std::string(text);
        if (!IsAddressOrDomain(text) || !TRulesStore::NameFits(name) || names.contains(Lower(name))) {
            ++passed;
            continue;
        }
        const bool address = text.find('@') != std::string_view::npos && !text.starts_with('@');
        AddRow({name, std::string(verb) + " if from " + (address ? "is " : "ends with ") + std::string(text)});
        names.insert(Lower(name));
        ++taken;
    }
    QString summary = QStringLiteral("Imported %1 from %2").arg(taken).arg(QFileInfo(path).fileName());
    if (passed > 0)
        summary += QStringLiteral("; %1 passed over (not an address or domain, or there already)").arg(passed);
    if (!file.atEnd())
        summary += QStringLiteral("; only the first %1 lines were read").arg(MaxListLines);
    CheckRows();
    LabelSummary->setText(summary);
}

std::vector<TRuleEntry> TFormRules::Entries() const
{
    std::vector<TRuleEntry> entries;
    for (int row = 0; row < TableRules->rowCount(); ++row)
        entries.push_back({CellText(TableRules, row, rcName), CellText(TableRules, row, rcRule)});
    return entries;
}

bool TFormRules::DeleteAutomatically() const
{
    return CheckBoxAutomatic->isChecked();
}

void TFormRules::CheckRows()
{
    if (Checking)
        return;
    Checking = true;
    std::set<std::string> names;
    int unparsed = 0;
    bool keepable = true;
    for (int row = 0; row < TableRules->rowCount(); ++row) {
        const std::string name = CellText(TableRules, row, rcName);
        std::string problem;
        if (!TRulesStore::NameFits(name))
            problem = "The name cannot be kept: it is empty, has blanks around it, holds '=' or begins with ';' or '['";
        else if (!names.insert(Lower(name)).second)
            problem = "Another rule has this name";
        if (!problem.empty()) {
            keepable = false;
        } else if (const TParsedRule parsed = ParseRule(name, CellText(TableRules, row, rcRule)); !parsed.Rule) {
            problem = "Ignored: " + parsed.Error;
            ++unparsed;
        }
        QTableWidgetItem *item = TableRules->item(row, rcProblem);
        item->setText(DisplayText(problem));
        item->setForeground(problem.empty() ? palette().text() : QBrush(Qt::darkRed));
    }
    QString summary =
        QStringLiteral("%1").arg(QString::fromStdString(CountPhrase(TableRules->rowCount(), "rule", "rules")));
    if (unparsed > 0)
        summary += QStringLiteral(", %1 not understood and ignored").arg(unparsed);
    if (!keepable)
        summary += QStringLiteral("; mend the names marked before OK");
    LabelSummary->setText(summary);
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(keepable);
    ButtonRemove->setEnabled(TableRules->rowCount() > 0);
    Checking = false;
}
