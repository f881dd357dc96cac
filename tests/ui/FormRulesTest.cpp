#include "Dialogue.h"
#include "ManualWaitTimer.h"
#include "RawFile.h"
#include "ScriptedSocketLayer.h"

#include "session/SessionState.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"
#include "ui/FormRules.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// What a screen reader hears of a cell of a table view.
QString CellHeard(QWidget *view, int row, int column)
{
    // A view lays its rows out when the event loop comes round.
    QCoreApplication::processEvents();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface())
        return QStringLiteral("<no table>");
    QAccessibleInterface *cell = table->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name)
                : QStringLiteral("<no cell of %1 x %2>")
                      .arg(table->tableInterface()->rowCount())
                      .arg(table->tableInterface()->columnCount());
}

// The main window with rules from its settings file, on a scripted server;
// the rules dialog is driven through its own widgets.
class FormRulesTest : public ::testing::Test
{
protected:
    FormRulesTest() : Script(TDialogs::StartScript())
    {
        WriteRawFile(SettingsPath(), "[rules]\n"
                                     "Spam=delete if subject contains pills\n"
                                     "Broken=delete if subject matches ([a-\n"
                                     "Ann=keep if from ends with example.org\n");
        Form = std::make_unique<TFormMain>(Sockets, Timer, SettingsPath());
        Form->show();
    }
    ~FormRulesTest() override
    {
        Form.reset();
        EXPECT_TRUE(Script.Errors.empty()) << "an error box nobody expected";
        TDialogs::StopScript();
    }
    QString SettingsPath() const { return Dir.filePath(QStringLiteral("Pelorin.ini")); }
    template <typename T> T *Control(const char *name) const
    {
        T *control = Form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QTreeView *List() const { return Control<QTreeView>("ListView"); }
    QString Status() const { return Control<QLabel>("StatusBar")->text(); }

    // Logs in with "Get Headers" unticked and lists three messages; the
    // rules fetch their headers.
    void ListThree()
    {
        Control<QCheckBox>("CheckBoxHdr")->setChecked(false);
        QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Control<QLineEdit>("EditPass"), QStringLiteral("s3cret"));
        QTest::keyClicks(Control<QLineEdit>("EditServer"), QStringLiteral("127.0.0.1"));
        QTest::keyClick(Control<QLineEdit>("EditServer"), Qt::Key_Return);
        Sockets.FinishConnect(0);
        std::vector<std::string> script = LoginScript("alice", "s3cret", 3);
        for (const char *line : {"S: +OK",
                                 "S: 1 100",
                                 "S: 2 200",
                                 "S: 3 300",
                                 "S: .",
                                 "C: top 1 0",
                                 "S: +OK",
                                 "S: From: eve@spam.example",
                                 "S: Subject: Cheap pills",
                                 "S: .",
                                 "C: top 2 0",
                                 "S: +OK",
                                 "S: From: Ann <ann@example.org>",
                                 "S: Subject: pills for the cat",
                                 "S: .",
                                 "C: top 3 0",
                                 "S: +OK",
                                 "S: From: bob@spam.example",
                                 "S: Subject: Lunch",
                                 "S: ."})
            script.emplace_back(line);
        PlayDialogue(Sockets, script);
        ASSERT_EQ(Form->Session().State(), ssIdle);
    }

    // Opens the dialog from the list's pop-up menu.
    TFormRules *OpenRules()
    {
        // A dialog closed before is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Control<QAction>("MenuItemRules")->trigger();
        auto *dialog = Form->findChild<TFormRules *>(QStringLiteral("FormRules"));
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }
    static QTableWidget *Table(TFormRules *dialog) { return dialog->findChild<QTableWidget *>("TableRules"); }
    static std::vector<QString> TableColumn(TFormRules *dialog, int column)
    {
        std::vector<QString> cells;
        for (int row = 0; row < Table(dialog)->rowCount(); ++row)
            cells.push_back(Table(dialog)->item(row, column)->text());
        return cells;
    }
    // Types text over the cell, as a user does: F2, select all, type, Enter.
    static void TypeInCell(TFormRules *dialog, int row, int column, const QString &text)
    {
        QTableWidget *table = Table(dialog);
        table->setFocus();
        table->setCurrentCell(row, column);
        QTest::keyClick(table, Qt::Key_F2);
        // The editor of an earlier edit may linger, hidden, until deleted.
        QLineEdit *editor = nullptr;
        for (QLineEdit *open : table->viewport()->findChildren<QLineEdit *>())
            if (open->isVisible())
                editor = open;
        ASSERT_NE(editor, nullptr) << "no cell editor";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits on its next turn of the event loop.
        QCoreApplication::processEvents();
    }

    TDialogs::TScript &Script;
    QTemporaryDir Dir;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FormRulesTest, markedRowsShowTheRuleInColourAndToAScreenReader)
{
    // The rule that does not parse is said once and ignored.
    const QString log = Control<QPlainTextEdit>("MemoLog")->toPlainText();
    EXPECT_TRUE(log.contains("Rule \"Broken\" is ignored: the regular expression is not well formed"))
        << log.toStdString();

    ListThree();
    EXPECT_EQ(Status(), "3 messages, 1 marked by rules");
    QTreeView *list = List();
    EXPECT_FALSE(list->isColumnHidden(mcWhy));
    const QAbstractItemModel *model = list->model();
    EXPECT_EQ(model->headerData(mcWhy, Qt::Horizontal).toString(), "Why");
    EXPECT_EQ(model->index(0, mcWhy).data().toString(), "Spam");
    EXPECT_EQ(model->index(1, mcWhy).data().toString(), "Kept by Ann");
    EXPECT_EQ(model->index(2, mcWhy).data().toString(), "");
    EXPECT_EQ(model->index(0, mcSubject).data(Qt::ToolTipRole).toString(), "Spam");
    const QColor marked = model->index(0, mcFrom).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_TRUE(marked.isValid());
    EXPECT_NE(marked, model->index(1, mcFrom).data(Qt::BackgroundRole).value<QColor>());
    EXPECT_FALSE(model->index(2, mcFrom).data(Qt::BackgroundRole).isValid());
    // What a screen reader hears: the Why cell and the status line.
    EXPECT_EQ(CellHeard(list, 0, mcWhy), "Spam");
    EXPECT_EQ(CellHeard(list, 1, mcWhy), "Kept by Ann");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Control<QLabel>("StatusBar"))->text(QAccessible::Name),
              "3 messages, 1 marked by rules");

    // Marking is not deleting: "Delete marked" is.
    EXPECT_FALSE(Control<QPushButton>("ButtonApply")->isEnabled());
    QPushButton *deleteMarked = Control<QPushButton>("ButtonDeleteMarked");
    ASSERT_TRUE(deleteMarked->isVisible());
    ASSERT_TRUE(deleteMarked->isEnabled());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(deleteMarked)->text(QAccessible::Name), "Delete marked");
    QTest::mouseClick(deleteMarked, Qt::LeftButton);
    PlayDialogue(Sockets, {"C: dele 1", "S: +OK"});
    EXPECT_EQ(Form->Messages().Count(), 2);
    EXPECT_FALSE(deleteMarked->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("ButtonApply")->isEnabled());
}

TEST_F(FormRulesTest, theDialogEditsImportsAndKeepsTheRulesInTheSettingsFile)
{
    ListThree();
    TFormRules *dialog = OpenRules();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TableColumn(dialog, 0), (std::vector<QString>{"Spam", "Broken", "Ann"}));
    EXPECT_EQ(TableColumn(dialog, 2),
              (std::vector<QString>{"", "Ignored: the regular expression is not well formed", ""}));
    EXPECT_EQ(CellHeard(Table(dialog), 1, 2), "Ignored: the regular expression is not well formed");
    auto *summary = dialog->findChild<QLabel *>("LabelSummary");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(summary)->text(QAccessible::Name),
              "3 rules, 1 not understood and ignored");

    // A rule edited in place; a name two rules share holds OK back.
    TypeInCell(dialog, 0, 1, QStringLiteral("delete if subject is lunch"));
    auto *ok = dialog->findChild<QDialogButtonBox *>("Buttons")->button(QDialogButtonBox::Ok);
    TypeInCell(dialog, 2, 0, QStringLiteral("spam"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(Table(dialog)->item(2, 2)->text(), "Another rule has this name");
    TypeInCell(dialog, 2, 0, QStringLiteral("Ann"));
    EXPECT_TRUE(ok->isEnabled());

    // A keep list from a text file: an address, a domain, a comment, a line
    // that is neither.
    const QString list = Dir.filePath("keep.txt");
    WriteRawFile(list, "# friends\nbob@spam.example\n\nfriends.example  # all of them\nnot an address\n");
    dialog->ChooseImportFile = [list] { return std::optional<QString>(list); };
    QTest::mouseClick(dialog->findChild<QPushButton *>("ButtonImportKeep"), Qt::LeftButton);
    EXPECT_EQ(TableColumn(dialog, 1).back(), "keep if from ends with friends.example");
    EXPECT_EQ(TableColumn(dialog, 0).size(), 5u)
        << TableColumn(dialog, 0).back().toStdString() << "|" << TableColumn(dialog, 0)[4].toStdString();
    EXPECT_EQ(summary->text(), "Imported 2 from keep.txt; 1 passed over (not an address or domain, or there already)");

    auto *automatic = dialog->findChild<QCheckBox *>("CheckBoxAutomatic");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(automatic)->text(QAccessible::Name),
              "delete marked messages automatically (alice@127.0.0.1)");
    automatic->setChecked(true);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    // The new rules judge the list at once, and the file has them, the
    // rule that does not parse as it was.
    EXPECT_EQ(List()->model()->index(2, mcWhy).data().toString(), "Kept by Keep bob@spam.example");
    EXPECT_EQ(List()->model()->index(0, mcWhy).data().toString(), "");
    EXPECT_EQ(Form->Messages().MarkedCount(), 0);
    EXPECT_EQ(ReadRawFile(SettingsPath()), "[rules]\n"
                                           "Spam=delete if subject is lunch\n"
                                           "Broken=delete if subject matches ([a-\n"
                                           "Ann=keep if from ends with example.org\n"
                                           "Keep bob@spam.example=keep if from is bob@spam.example\n"
                                           "Keep friends.example=keep if from ends with friends.example\n"
                                           "[deletemarked]\n"
                                           "alice@127.0.0.1=1\n");
    EXPECT_EQ(Form->Session().DeleteMarkedAutomatically(), std::set<std::string>{"alice@127.0.0.1"});
}

TEST_F(FormRulesTest, aListFileOfLongAndOddLinesTakesOnlyAddressesAndDomains)
{
    TFormRules *dialog = OpenRules();
    ASSERT_NE(dialog, nullptr);
    const QString list = Dir.filePath("delete.txt");
    WriteRawFile(list, std::string(5000, 'a') + ".example\r\n" + "spam.example\r\n" + "\xFF\xFE@\x01\n" +
                           "@bad.example\n" + "=x@y.z\n" + "spam.example");
    dialog->ImportList(list, TRuleAction::Delete);
    EXPECT_EQ(TableColumn(dialog, 1).back(), "delete if from ends with @bad.example");
    EXPECT_EQ(TableColumn(dialog, 0)[3], "Delete spam.example");
    EXPECT_EQ(TableColumn(dialog, 0).size(), 5u);
    auto *summary = dialog->findChild<QLabel *>("LabelSummary");
    EXPECT_EQ(summary->text(),
              "Imported 2 from delete.txt; 4 passed over (not an address or domain, or there already)");
    dialog->ImportList(Dir.filePath("missing.txt"), TRuleAction::Keep);
    EXPECT_TRUE(summary->text().startsWith("Could not read missing.txt: ")) << summary->text().toStdString();
}

// A rule put together from its parts reads back as the rule they say.
TEST_F(FormRulesTest, theComposerMakesRulesFromTheirParts)
{
    TFormRules *dialog = OpenRules();
    ASSERT_NE(dialog, nullptr);
    const auto choose = [dialog](const char *combo, const char *item) {
        auto *box = dialog->findChild<QComboBox *>(QLatin1String(combo));
        ASSERT_NE(box, nullptr) << combo;
        const int index = box->findText(QLatin1String(item));
        ASSERT_GE(index, 0) << item;
        box->setCurrentIndex(index);
    };
    const auto type = [dialog](const char *edit, const QString &text) {
        auto *field = dialog->findChild<QLineEdit *>(QLatin1String(edit));
        field->clear();
        QTest::keyClicks(field, text);
    };
    auto *add = dialog->findChild<QPushButton *>("ButtonAdd");
    auto *matchCase = dialog->findChild<QCheckBox *>("CheckBoxCase");

    choose("ComboAction", "keep");
    choose("ComboField", "header");
    type("EditHeader", "X-List");
    choose("ComboComparison", "is");
    type("EditValue", " Team \"A\" ");
    matchCase->setChecked(true);
    QTest::mouseClick(add, Qt::LeftButton);
    choose("ComboAction", "delete");
    choose("ComboField", "size");
    EXPECT_FALSE(matchCase->isEnabled());
    choose("ComboComparison", "smaller than");
    type("EditValue", "2 KB");
    QTest::mouseClick(add, Qt::LeftButton);
    choose("ComboField", "age");
    type("EditValue", "90");
    EXPECT_FALSE(dialog->findChild<QPushButton *>("ButtonAddAccount")->isEnabled()) << "no account typed";
    QTest::mouseClick(add, Qt::LeftButton);
    choose("ComboField", "from");
    EXPECT_TRUE(matchCase->isEnabled());
    matchCase->setChecked(false);
    choose("ComboComparison", "ends with");
    type("EditValue", "spam.example");
    QTest::mouseClick(add, Qt::LeftButton);

    const std::vector<QString> rules = TableColumn(dialog, 1);
    ASSERT_EQ(rules.size(), 7u);
    EXPECT_EQ(rules[3], "keep if header X-List is \" Team \"\"A\"\" \" matching case");
    EXPECT_EQ(rules[4], "delete if size smaller than 2 KB");
    EXPECT_EQ(rules[5], "delete if age older than 90 days");
    EXPECT_EQ(rules[6], "delete if from ends with spam.example");
    EXPECT_EQ(TableColumn(dialog, 0)[6], "Rule 4");
    for (int row = 3; row < 7; ++row)
        EXPECT_EQ(Table(dialog)->item(row, 2)->text(), "") << rules[size_t(row)].toStdString();
    const TParsedRule header = ParseRule("r", rules[3].toStdString());
    ASSERT_TRUE(header.Rule);
    EXPECT_EQ(header.Rule->Text, " Team \"A\" ");
    // What a screen reader hears of the parts.
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(dialog->findChild<QLineEdit *>("EditValue"))->text(QAccessible::Name),
        "Value");
}

TEST_F(FormRulesTest, ctrlROpensTheDialogAnywhereInTheWindow)
{
    // Shortcuts reach the active window only.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Control<QLineEdit>("EditUser"), Qt::Key_R, Qt::ControlModifier);
    auto *dialog = Form->findChild<TFormRules *>(QStringLiteral("FormRules"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(FormRulesTest, removingEveryRuleHidesTheWhyColumnAndCancelChangesNothing)
{
    TFormRules *dialog = OpenRules();
    ASSERT_NE(dialog, nullptr);
    TypeInCell(dialog, 0, 1, QStringLiteral("keep if size smaller than 1"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>("Buttons")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    EXPECT_EQ(Form->Session().Rules().Parsed().size(), 2u);

    dialog = OpenRules();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TableColumn(dialog, 1)[0], "delete if subject contains pills");
    Table(dialog)->selectAll();
    QTest::mouseClick(dialog->findChild<QPushButton *>("ButtonRemove"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>("Buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(List()->isColumnHidden(mcWhy));
    EXPECT_FALSE(Control<QPushButton>("ButtonDeleteMarked")->isVisible());
    EXPECT_EQ(ReadRawFile(SettingsPath()), "[rules]\n");
}

} // namespace
