#include "platform/PasswordKeeper.h"
#include "FakeVault.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char Account[] = "alice@mail.example.org";

// An account as the user and server fields name it.
TAccount Named(std::string user, std::string server)
{
    TAccount account;
    account.User = std::move(user);
    account.Server = std::move(server);
    return account;
}

TAccount Alice()
{
    return Named("alice", "mail.example.org");
}

// The keeper on a keyring in memory, with a password field that shows what
// passwordFound brings, as the main window's does.
class PasswordKeeperTest : public ::testing::Test
{
protected:
    PasswordKeeperTest()
    {
        QObject::connect(&Keeper, &TPasswordKeeper::passwordFound, [this](const std::string &password) {
            Field = password;
            ++Found;
        });
        QObject::connect(&Keeper, &TPasswordKeeper::logLine, [this](const std::string &line) { Log.push_back(line); });
        Keeper.SetWait(std::chrono::milliseconds(50));
    }

    // The settings file's values for alice's account, the password box ticked.
    static TSettingsValues Values(std::string password = "")
    {
        TSettingsValues values;
        values.User = "alice";
        values.Server = "mail.example.org";
        values.Password = std::move(password);
        values.SaveUser = values.SavePass = values.SaveServer = true;
        return values;
    }
    // Starts a save; Ready holds the values for the file once it has ended.
    void Save(TSettingsValues values)
    {
        Ready.reset();
        ReadyCalls = 0;
        Keeper.Save(std::move(values), [this](const TSettingsValues &ready) {
            Ready = ready;
            ++ReadyCalls;
        });
    }
    bool SaveEnded() const
    {
        return WaitUntil([this] { return Ready.has_value(); }, 5000);
    }
    // Asks for the password; Answers collects what came.
    void Request()
    {
        Keeper.RequestPassword(Alice(),
                               [this](const std::optional<std::string> &password) { Answers.push_back(password); });
    }

    TFakeVault Vault;
    std::string Field;
    TPasswordKeeper Keeper{&Vault, [this] { return Field; }, [] { return Alice(); }};
    int Found = 0;
    std::vector<std::string> Log;
    std::optional<TSettingsValues> Ready;
    int ReadyCalls = 0;
    std::vector<std::optional<std::string>> Answers;
};

TEST_F(PasswordKeeperTest, atStartAPasswordInTheFileWinsElseTheKeyringIsAskedForAFullAccount)
{
    struct TRow
    {
        const char *Name;
        TSettingsValues Values;
        std::vector<std::string> Jobs;
    };
    TSettingsValues noServer = Values();
    noServer.Server.clear();
    TSettingsValues noUser = Values();
    noUser.User.clear();
    const TRow rows[] = {
        {"password in the file", Values("old pass"), {}},
        {"none in the file", Values(), {std::string("read ") + Account}},
        {"no server", noServer, {}},
        {"no user", noUser, {}},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TFakeVault vault;
        vault.Entries = {{Account, "s3cret"}};
        std::string field = row.Values.Password;
        TPasswordKeeper keeper(
            &vault, [&] { return field; }, [] { return Alice(); });
        int found = 0;
        QObject::connect(&keeper, &TPasswordKeeper::passwordFound, [&] { ++found; });
        keeper.Load(row.Values);
        EXPECT_EQ(vault.Jobs, row.Jobs);
        EXPECT_EQ(found, 0) << "the keyring answers later, never within the call";
        QCoreApplication::processEvents();
        EXPECT_EQ(found, row.Jobs.empty() ? 0 : 1);
    }

    // Without a keyring nothing is asked, and a save ends at once as it came.
    TPasswordKeeper alone(
        nullptr, [] { return std::string("s3cret"); }, [] { return Alice(); });
    alone.Load(Values());
    std::optional<TSettingsValues> saved;
    alone.Save(Values("s3cret"), [&](const TSettingsValues &values) { saved = values; });
    EXPECT_EQ(saved, Values("s3cret"));
}

TEST_F(PasswordKeeperTest, aLateReadFillsTheFieldOnlyWhenItIsEmptyUntypedAndTheFieldsStillNameItsAccount)
{
    // The entry is alice@mail.example.org's. While the keyring is asked, a
    // request for the password waits, and the user may type or edit the
    // user name and server fields.
    struct TRow
    {
        const char *Name;
        bool Typed;
        std::string Field;
        TAccount Fields;  // when the answer comes
        TAccount Request; // what the session asked for
        std::string Shown;
        std::string Answer;
    };
    const TAccount net = Named("alice", "mail.example.net");
    const TRow rows[] = {
        {"untouched", false, "", Alice(), Alice(), "s3cret", "s3cret"},
        {"typed, then emptied", true, "", Alice(), Alice(), "", ""},
        {"typed", true, "other", Alice(), Alice(), "other", "other"},
        {"set by the program", false, "set", Alice(), Alice(), "set", "set"},
        {"another server", false, "", net, net, "", ""},
        {"another user", false, "", Named("bob", "mail.example.org"), Named("bob", "mail.example.org"), "", ""},
        {"a port added", false, "", Named("alice", "mail.example.org:995"), Named("alice", "mail.example.org:995"), "",
         ""},
        {"asked for another, then changed back", false, "", Alice(), net, "s3cret", ""},
        {"asked for it, then changed", false, "", net, Alice(), "", ""},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TFakeVault vault;
        vault.Entries = {{Account, "s3cret"}};
        vault.Holding = true;
        std::string field;
        TAccount fields = Alice();
        TPasswordKeeper keeper(
            &vault, [&] { return field; }, [&] { return fields; });
        QObject::connect(&keeper, &TPasswordKeeper::passwordFound, [&](const std::string &found) { field = found; });
        keeper.Load(Values());
        std::vector<std::optional<std::string>> answers;
        keeper.RequestPassword(row.Request,
                               [&](const std::optional<std::string> &password) { answers.push_back(password); });
        if (row.Typed)
            keeper.PasswordTyped();
        field = row.Field;
        fields = row.Fields;
        vault.Release();
        EXPECT_EQ(field, row.Shown);
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{row.Answer}));
    }
}

TEST_F(PasswordKeeperTest, withoutAnAnsweringKeyringTheFileKeepsThePasswordAndTheLogSaysSoOnce)
{
    Vault.Failing = true;
    Keeper.Load(Values());
    ASSERT_TRUE(WaitUntil([this] { return !Log.empty(); }, 5000));
    EXPECT_EQ(Log, std::vector<std::string>{"Keyring unavailable (The name org.freedesktop.secrets was not provided by "
                                            "any .service files): the password is saved in the settings file"});

    Save(Values("s3cret"));
    ASSERT_TRUE(SaveEnded());
    EXPECT_EQ(Vault.Jobs, (std::vector<std::string>{std::string("read ") + Account, std::string("write ") + Account}));
    EXPECT_EQ(*Ready, Values("s3cret")) << "PasswordInKeyring stays false: the file keeps it";
    EXPECT_EQ(Log.size(), 1u) << "the failed write says nothing more";

    // The keyring answers again: it takes the password, and the file none.
    Vault.Failing = false;
    Save(Values("s3cret"));
    ASSERT_TRUE(SaveEnded());
    EXPECT_TRUE(Ready->PasswordInKeyring);
    EXPECT_EQ(Vault.Entries, (std::map<QString, std::string>{{Account, "s3cret"}}));
    EXPECT_EQ(ReadyCalls, 1);
}

TEST_F(PasswordKeeperTest, anEmptyFieldWaitsForTheKeyringsReadAndGetsWhatTheFieldThenShows)
{
    struct TRow
    {
        const char *Name;
        bool Reading;
        bool Failing;
        std::map<QString, std::string> Entries;
        std::string Field;
        std::string Answer;
    };
    const TRow rows[] = {
        {"a filled field, read on its way", true, false, {{Account, "s3cret"}}, "typed", "typed"},
        {"an empty field, nothing read", false, false, {{Account, "s3cret"}}, "", ""},
        {"an empty field, the read finds it", true, false, {{Account, "s3cret"}}, "", "s3cret"},
        {"an empty field, nothing stored", true, false, {}, "", ""},
        {"an empty field, no keyring answers", true, true, {}, "", ""},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TFakeVault vault;
        vault.Entries = row.Entries;
        vault.Failing = row.Failing;
        vault.Holding = true;
        std::string field = row.Field;
        TPasswordKeeper keeper(
            &vault, [&] { return field; }, [] { return Alice(); });
        QObject::connect(&keeper, &TPasswordKeeper::passwordFound, [&](const std::string &found) { field = found; });
        if (row.Reading)
            keeper.Load(Values());
        std::vector<std::optional<std::string>> answers;
        for (int i = 0; i < 2; ++i)
            keeper.RequestPassword(Alice(),
                                   [&](const std::optional<std::string> &password) { answers.push_back(password); });
        const bool waits = row.Reading && row.Field.empty();
        EXPECT_EQ(answers.size(), waits ? 0u : 2u);
        vault.Release();
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>>(2, row.Answer)));
    }
}

TEST_F(PasswordKeeperTest, aSilentKeyringHoldsTheCloseForTheWaitOnlyAndItsLateAnswerIsDropped)
{
    Vault.Holding = true;
    Save(Values("s3cret"));
    EXPECT_FALSE(Ready) << "the write is on its way";
    EXPECT_TRUE(Keeper.Saving());
    ASSERT_TRUE(SaveEnded());
    EXPECT_EQ(*Ready, Values("s3cret"));
    EXPECT_EQ(Log, std::vector<std::string>{"Keyring unavailable (no answer): the password is saved in the settings "
                                            "file"});
    Vault.Release();
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadyCalls, 1);
    EXPECT_FALSE(Keeper.Saving());
}

TEST_F(PasswordKeeperTest, theWaitBoundsTheWholeSaveAndStopWaitingEndsItAtOnce)
{
    // A read that takes the whole wait leaves no time for a write: a typed
    // password stays in the file.
    Vault.Holding = true;
    Keeper.Load(Values());
    Keeper.PasswordTyped();
    Save(Values("typed"));
    ASSERT_TRUE(SaveEnded());
    EXPECT_EQ(Vault.Jobs, std::vector<std::string>{std::string("read ") + Account});
    EXPECT_EQ(*Ready, Values("typed"));
    EXPECT_EQ(Log.size(), 1u);

    // Not typed, the password is not known: the entry stays, and the file
    // gets no empty password in its place.
    TFakeVault vault;
    vault.Holding = true;
    TPasswordKeeper keeper(
        &vault, [] { return std::string(); }, [] { return Alice(); });
    keeper.SetWait(std::chrono::hours(1));
    keeper.Load(Values());
    std::optional<TSettingsValues> saved;
    keeper.Save(Values(), [&](const TSettingsValues &values) { saved = values; });
    EXPECT_FALSE(saved);
    keeper.StopWaiting();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->PasswordInKeyring);
    EXPECT_EQ(saved->Password, "");
    EXPECT_EQ(vault.Jobs, std::vector<std::string>{std::string("read ") + Account});
}

TEST_F(PasswordKeeperTest, aReadThatAnswersDuringTheCloseGivesThePasswordToSave)
{
    Vault.Entries = {{Account, "s3cret"}};
    Vault.Holding = true;
    Keeper.SetWait(std::chrono::hours(1));
    Keeper.Load(Values());
    Save(Values());
    Vault.Release(); // the read: the field shows it, and the keyring gets it back
    EXPECT_EQ(Field, "s3cret");
    EXPECT_FALSE(Ready);
    Vault.Release(); // the write
    ASSERT_TRUE(Ready);
    TSettingsValues expected = Values("s3cret");
    expected.PasswordInKeyring = true;
    EXPECT_EQ(*Ready, expected);
    EXPECT_EQ(Vault.Jobs, (std::vector<std::string>{std::string("read ") + Account, std::string("write ") + Account}));
    EXPECT_TRUE(Log.empty());
}

} // namespace
