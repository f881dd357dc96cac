#include "platform/AccountStore.h"
#include "RawFile.h"

#include "platform/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Pin =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

class AccountStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Path = Dir.filePath("Pelorin.ini");
};

TWatchedAccount Account(std::string name, std::string user, std::string server)
{
    TWatchedAccount account;
    account.Name = std::move(name);
    account.Account.User = std::move(user);
    account.Account.Server = std::move(server);
    return account;
}

TEST_F(AccountStoreTest, accountsComeBackAsTheyWereSaved)
{
    TWatchedAccount work = Account("Work", "alice", "pop.example.org:995");
    work.Account.Pins = {{"pop.example.org:995", Pin}, {"[::1]:995", Pin}};
    work.CheckMinutes = 3;
    work.HeadersInNotifications = true;
    work.Account.Login = TLoginMethod::Scram;
    work.Account.Provider = "gmail";
    TWatchedAccount home = Account("Home; =\"odd\"", "bob", "mail.example.net");
    home.Account.Security = secStartTls;
    home.Muted = true;

    TAccountStore(Path).Save({work, home});
    const std::vector<TWatchedAccount> loaded = TAccountStore(Path).Load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], work);
    EXPECT_EQ(loaded[1], home);
    EXPECT_EQ(loaded[0].Account.Provider, "gmail") << "Automatic's OAuth2 choice follows it";
    EXPECT_EQ(loaded[1].Account.Provider, "");
    EXPECT_EQ(loaded[1].CheckMinutes, 10) << "the default interval";
    EXPECT_EQ(ReadRawFile(Path).find("password"), std::string::npos) << "no password in the account sections";
}

TEST_F(AccountStoreTest, aRemovedAccountLeavesNoSectionBehind)
{
    TAccountStore store(Path);
    store.Save({Account("A", "a", "one"), Account("B", "b", "two"), Account("C", "c", "three")});
    store.Save({Account("A", "a", "one")});
    const std::vector<TWatchedAccount> loaded = store.Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].Name, "A");
}

TEST_F(AccountStoreTest, theOneAccountOfAnOlderFileIsTheFirstAccount)
{
    ASSERT_TRUE(WriteRawFile(Path, "[settings]\nsaveusername=1\nusername=alice\nsavepassword=1\npassword=!!\n"
                                   "saveserver=1\nserver=pop.example.org:110\nsecurity=STARTTLS\nprovider=gmx\n"
                                   "[certificates]\npop.example.org:110=" +
                                       Pin + "\n"));
    TAccountStore store(Path);
    const std::vector<TWatchedAccount> loaded = store.Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].Account.User, "alice");
    EXPECT_EQ(loaded[0].Account.Server, "pop.example.org:110");
    EXPECT_EQ(loaded[0].Account.Security, secStartTls);
    EXPECT_EQ(loaded[0].Account.Pins.at("pop.example.org:110"), Pin);
    EXPECT_EQ(loaded[0].Key(), "alice@pop.example.org:110") << "the keyring entry of the older version";
    EXPECT_EQ(loaded[0].CheckMinutes, 10);
    EXPECT_EQ(loaded[0].Account.Provider, "gmx");

    // Saved in the new form, the older keys stay readable for the older version.
    store.Save(loaded);
    const TSettingsValues older = TSettingsStore(Path).Load();
    EXPECT_EQ(older.User, "alice");
    EXPECT_EQ(older.Server, "pop.example.org:110");
    EXPECT_EQ(store.Load(), loaded);
}

TEST_F(AccountStoreTest, valuesThatDoNotReadTakeTheirDefaults)
{
    ASSERT_TRUE(WriteRawFile(
        Path, "[account.1]\nserver=a\nusername=u\ninterval=soon\nsecurity=maybe\nlogin=?\n"
              "pins=nohost, a:1 nofingerprint, b:2 " +
                  Pin + "\n[account.2]\nserver=b\ninterval=0\n[account.3]\nserver=c\ninterval=2147483647\n"));
    const std::vector<TWatchedAccount> loaded = TAccountStore(Path).Load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].Name, "u@a") << "an account without a name is named by its key";
    EXPECT_EQ(loaded[0].CheckMinutes, 10);
    EXPECT_EQ(loaded[0].Account.Security, secTls);
    EXPECT_EQ(loaded[0].Account.Login, TLoginMethod::Automatic);
    EXPECT_EQ(loaded[0].Account.Pins, (std::map<std::string, std::string>{{"b:2", Pin}}));
    EXPECT_EQ(loaded[1].CheckMinutes, 1) << "never less than a minute";
    EXPECT_EQ(loaded[2].CheckMinutes, TWatchedAccount::MaxCheckMinutes) << "whose seconds would not fit";
}

TEST_F(AccountStoreTest, noFileNoAccounts)
{
    EXPECT_TRUE(TAccountStore(Path).Load().empty());
}

} // namespace
