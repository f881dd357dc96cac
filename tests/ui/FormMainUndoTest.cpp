#include "Dialogue.h"
#include "ManualWaitTimer.h"
#include "ScriptedSocketLayer.h"

#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
// From and Subject of each message, numbered from 1.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The window on a scripted server, its dialogs answered from a script:
// taking deletions back, Apply's question and the filter box.
class FormMainUndoTest : public ::testing::Test
{
protected:
    FormMainUndoTest() : Script(TDialogs::StartScript())
    {
        Form = std::make_unique<TFormMain>(Sockets, Timer, Dir.filePath(QStringLiteral("Pelorin.ini")));
        Form->show();
    }
    ~FormMainUndoTest() override
    {
        Form.reset();
        TDialogs::StopScript();
    }
    void TearDown() override { EXPECT_TRUE(Script.Errors.empty()) << Script.Errors.front().toStdString(); }

    template <typename T> T *Control(const char *name) const
    {
        T *control = Form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    QLineEdit *Filter() const { return Control<QLineEdit>("EditFilter"); }
    QTreeView *List() const { return Control<QTreeView>("ListView"); }
    QString Status() const { return Control<QLabel>("StatusBar")->text(); }
    void ServerSays(const std::string &line) { Sockets.Deliver(line + "\r\n"); }

    // Logs in and lists the messages with their headers, one TOP at a time.
    void ListWithHeaders(const Headers &headers)
    {
        Control<QCheckBox>("CheckBoxHdr")->setChecked(true);
        QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Control<QLineEdit>("EditPass"), QStringLiteral("s3cret"));
        QTest::keyClicks(Control<QLineEdit>("EditServer"), QStringLiteral("127.0.0.1"));
        QTest::keyClick(Control<QLineEdit>("EditServer"), Qt::Key_Return);
        Sockets.FinishConnect(0);
        Strings script = LoginScript("alice", "s3cret", static_cast<int>(headers.size()));
        script.emplace_back("S: +OK");
        for (size_t n = 1; n <= headers.size(); ++n)
            script.push_back("S: " + std::to_string(n) + " 100");
        script.emplace_back("S: .");
        for (size_t n = 1; n <= headers.size(); ++n)
            for (const std::string &line :
                 {"C: top " + std::to_string(n) + " 0", std::string("S: +OK"), "S: From: " + headers[n - 1].first,
                  "S: Subject: " + headers[n - 1].second, std::string("S: .")})
                script.push_back(line);
        PlayDialogue(Sockets, script);
        ASSERT_EQ(Form->Session().State(), ssIdle);
    }
    // The numbers the list shows, top to bottom.
    Strings Shown() const
    {
        Strings numbers;
        for (int row = 0; row < List()->model()->rowCount(); ++row)
            numbers.push_back(List()->model()->index(row, mcCaption).data().toString().toStdString());
        return numbers;
    }
    void SelectShown(std::initializer_list<int> rows)
    {
        List()->clearSelection();
        for (const int row : rows)
            List()->selectionModel()->select(List()->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Deletes the rows shown at these places, each DELE answered "+OK".
    void DeleteShown(std::initializer_list<int> rows)
    {
        SelectShown(rows);
        Button("ButtonDelete")->click();
        for (size_t i = 0; i < rows.size(); ++i)
            ServerSays("+OK");
        Sockets.TakeSent();
    }
    void Activate()
    {
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    TDialogs::TScript &Script;
    QTemporaryDir Dir;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    std::unique_ptr<TFormMain> Form;
};

const Headers Mailbox = {{"Ann <ann@example.org>", "Invoice 12"},
                         {"billing@shop.example", "Your order"},
                         {"Cy", "lunch?"},
                         {"Dee", "BILL due"},
                         {"Eve", "Re: lunch"}};

TEST_F(FormMainUndoTest, undeleteOffersTheRowsDeletedInThisConnectionAndTakesTheChosenBack)
{
    ListWithHeaders(Mailbox);
    EXPECT_FALSE(Button("ButtonUndelete")->isEnabled());
    DeleteShown({1, 3});
    EXPECT_EQ(Shown(), (Strings{"1", "3", "5"}));
    ASSERT_TRUE(Button("ButtonUndelete")->isEnabled());

    Script.RowAnswers.push_back(std::vector<int>{1});
    Button("ButtonUndelete")->click();
    ASSERT_EQ(Script.RowsOffered.size(), 1u);
    Strings offered;
    for (const QString &row : Script.RowsOffered[0])
        offered.push_back(row.toStdString());
    EXPECT_EQ(offered,
              (Strings{"2  From: billing@shop.example  Subject: Your order", "4  From: Dee  Subject: BILL due"}));
    ExpectClientWrote(Sockets, "rset\r\n");
    ServerSays("+OK");
    ExpectClientWrote(Sockets, "dele 2\r\n");
    ServerSays("+OK");
    EXPECT_EQ(Shown(), (Strings{"1", "3", "4", "5"}));
    EXPECT_EQ(Status(), "1 message undeleted, 1 message still deleted");
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(Control<QLabel>("StatusBar"));
    EXPECT_EQ(status->text(QAccessible::Name), Status());
    EXPECT_TRUE(Control<QWidget>("MemoLog")->property("plainText").toString().endsWith(Status()));

    // Alt+U is Undelete's alone; Cancel sends nothing.
    Activate();
    List()->setFocus();
    Script.RowAnswers.push_back(std::nullopt);
    QTest::keyClick(List(), Qt::Key_U, Qt::AltModifier);
    // The access key clicks the button once its press has been shown.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Script.RowsOffered.size() == 2; }, 2000));
    ExpectClientWrote(Sockets, "");
}

TEST_F(FormMainUndoTest, ctrlZUndoesTheNewestDeleteRunBeforeApply)
{
    ListWithHeaders(Mailbox);
    DeleteShown({0});
    DeleteShown({1, 2}); // messages 3 and 4
    Activate();
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);
    ExpectClientWrote(Sockets, "rset\r\n");
    ServerSays("+OK");
    ExpectClientWrote(Sockets, "dele 1\r\n");
    ServerSays("+OK");
    EXPECT_EQ(Shown(), (Strings{"2", "3", "4", "5"}));
    QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);
    ExpectClientWrote(Sockets, "rset\r\n");
    ServerSays("+OK");
    EXPECT_EQ(Shown(), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(Button("ButtonApply")->isEnabled()) << "nothing is left for Apply to commit";
    EXPECT_FALSE(Button("ButtonUndelete")->isEnabled());
    QTest::keyClick(List(), Qt::Key_Z, Qt::ControlModifier);
    ExpectClientWrote(Sockets, "");

    // In the filter box Ctrl+Z undoes the typing, not a deletion.
    DeleteShown({4});
    QTest::keyClicks(Filter(), QStringLiteral("lun"));
    QTest::keyClick(Filter(), Qt::Key_Z, Qt::ControlModifier);
    ExpectClientWrote(Sockets, "");
    EXPECT_EQ(Filter()->text(), "");
}

TEST_F(FormMainUndoTest, applysQuestionListsWhatItCommitsAndCancelSendsNothing)
{
    ListWithHeaders(Mailbox);
    DeleteShown({0, 3});
    Script.ConfirmAnswers = {false, true};
    Button("ButtonApply")->click();
    ExpectClientWrote(Sockets, "");
    ASSERT_EQ(Script.Questions.size(), 1u);
    EXPECT_EQ(Script.QuestionCaptions[0], "Apply");
    EXPECT_EQ(Script.Questions[0].toStdString(), "Apply deletes 2 messages from the server for good:\n"
                                                 "1  From: Ann <ann@example.org>  Subject: Invoice 12\n"
                                                 "4  From: Dee  Subject: BILL due");
    Button("ButtonApply")->click();
    ExpectClientWrote(Sockets, "quit\r\n");
    ServerSays("+OK");
    EXPECT_EQ(Status(), "Changes applied");
}

// The question and the chooser quote the server's From and Subject: a
// direction override among them shows as the escape it is.
TEST_F(FormMainUndoTest, applysQuestionAndTheChooserShowFormatCharactersEscaped)
{
    ListWithHeaders({{"Ann", "invoice\u202Efdp.exe"}, {"Bob", "two"}});
    DeleteShown({0});
    Script.ConfirmAnswers = {false};
    Button("ButtonApply")->click();
    ASSERT_EQ(Script.Questions.size(), 1u);
    EXPECT_EQ(Script.Questions[0].toStdString(), "Apply deletes 1 message from the server for good:\n"
                                                 "1  From: Ann  Subject: invoice<U+202E>fdp.exe");
    Script.RowAnswers.push_back(std::vector<int>{});
    Button("ButtonUndelete")->click();
    ASSERT_EQ(Script.RowsOffered.size(), 1u);
    EXPECT_TRUE(Script.RowsOffered[0].at(0).contains(QStringLiteral("invoice<U+202E>fdp.exe")))
        << Script.RowsOffered[0].at(0).toStdString();
}

TEST_F(FormMainUndoTest, theFilterNarrowsTheListAndDeleteAndSelectAllTakeTheRowsShown)
{
    ListWithHeaders(Mailbox);
    Activate();
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Filter());
    QTest::keyClicks(Filter(), QStringLiteral("b"));
    EXPECT_EQ(Shown(), (Strings{"2", "4"})) << "From or Subject, any case, at every keystroke";
    QTest::keyClicks(Filter(), QStringLiteral("ill d"));
    EXPECT_EQ(Shown(), Strings{"4"});
    QTest::keyClick(Filter(), Qt::Key_Backspace);
    QTest::keyClick(Filter(), Qt::Key_Backspace);
    EXPECT_EQ(Shown(), (Strings{"2", "4"}));
    // Escape clears the box and leaves the connection alone.
    QTest::keyClick(Filter(), Qt::Key_Escape);
    EXPECT_EQ(Filter()->text(), QString());
    EXPECT_EQ(Shown(), (Strings{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(Form->Session().Connected());
    ExpectClientWrote(Sockets, "");
    QTest::keyClicks(Filter(), QStringLiteral("b"));

    Control<QAction>("MenuItemSelectAll")->trigger();
    EXPECT_EQ(Form->Messages().SelectedCount(), 2);
    Button("ButtonDelete")->click();
    EXPECT_EQ(Status(), "Deleting 2 messages...");
    ExpectClientWrote(Sockets, "dele 2\r\n");
    ServerSays("+OK");
    ExpectClientWrote(Sockets, "dele 4\r\n");
    ServerSays("+OK");
    EXPECT_EQ(Shown(), Strings{});
    Filter()->clear();
    EXPECT_EQ(Shown(), (Strings{"1", "3", "5"}));

    // Taken back under a filter, a row shows when it matches.
    QTest::keyClicks(Filter(), QStringLiteral("ORDER"));
    Script.RowAnswers.push_back(std::vector<int>{0, 1});
    Button("ButtonUndelete")->click();
    ServerSays("+OK");
    EXPECT_EQ(Shown(), Strings{"2"});
}

TEST_F(FormMainUndoTest, theNewControlsAreNamedForAScreenReaderAndHaveTheirKeys)
{
    auto *label = Control<QLabel>("LabelFilter");
    EXPECT_EQ(label->text(), "Filter");
    EXPECT_EQ(label->buddy(), Filter());
    QAccessibleInterface *filter = QAccessible::queryAccessibleInterface(Filter());
    EXPECT_EQ(filter->text(QAccessible::Name), "Filter");
    EXPECT_FALSE(filter->text(QAccessible::Description).isEmpty());
    QAccessibleInterface *labelled = QAccessible::queryAccessibleInterface(label);
    EXPECT_EQ(labelled->text(QAccessible::Name), "Filter");
    EXPECT_EQ(Control<QAction>("ActionFilter")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(Control<QAction>("ActionUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(Control<QAction>("MenuItemSelectAll")->text(), "Select all");

    QPushButton *undelete = Button("ButtonUndelete");
    EXPECT_EQ(undelete->text(), "&Undelete");
    EXPECT_EQ(undelete->shortcut(), QKeySequence(Qt::ALT | Qt::Key_U));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(undelete)->text(QAccessible::Name), "Undelete");
}

} // namespace
