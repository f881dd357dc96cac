#include "RawFile.h"

#include "platform/RulesStore.h"
#include "platform/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class RulesStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Path = Dir.filePath("Pelorin.ini");
};

TEST_F(RulesStoreTest, savingEditsOnlyTheRulesThatChanged)
{
    const std::string before = "[settings]\n"
                               "getheaders=1\n"
                               "; the user's own note\n"
                               "[rules]\n"
                               "Spam=delete if subject contains pills\n"
                               "Broken=delete if subject matches ([a-\n"
                               "Old=keep if from is a@b\n"
                               "[certificates]\n"
                               "x=y\n";
    ASSERT_TRUE(WriteRawFile(Path, before));
    TRulesStore store(Path);
    std::vector<TRuleEntry> entries = store.Load();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], (TRuleEntry{"Broken", "delete if subject matches ([a-"}));
    // The bad rule does not parse and is shown with its reason ...
    EXPECT_EQ(TRuleSet(entries).Problems().size(), 1u);

    // ... and saving all of them again changes no byte.
    store.Save(entries);
    EXPECT_EQ(ReadRawFile(Path), before);

    entries.erase(entries.begin() + 2);
    entries[0].Text = "delete if subject contains viagra";
    entries.push_back({"Big", "delete if size larger than 5 MB"});
    store.Save(entries);
    EXPECT_EQ(ReadRawFile(Path), "[settings]\n"
                                 "getheaders=1\n"
                                 "; the user's own note\n"
                                 "[rules]\n"
                                 "Spam=delete if subject contains viagra\n"
                                 "Broken=delete if subject matches ([a-\n"
                                 "Big=delete if size larger than 5 MB\n"
                                 "[certificates]\n"
                                 "x=y\n");

    // The settings of the window leave the section alone.
    TSettingsStore settings(Path);
    settings.Save(settings.Load());
    EXPECT_EQ(store.Load(), entries);
}

TEST_F(RulesStoreTest, accountsThatDeleteMarkedMessagesAutomatically)
{
    TRulesStore store(Path);
    EXPECT_TRUE(store.AutomaticAccounts().empty());
    store.SetAutomatic("ann@pop.example", true);
    store.SetAutomatic("bob@pop.example", true);
    store.SetAutomatic("bob@pop.example", false);
    store.SetAutomatic("=odd", true); // no key can hold it
    EXPECT_EQ(store.AutomaticAccounts(), std::set<std::string>{"ann@pop.example"});
    EXPECT_EQ(ReadRawFile(Path), "[deletemarked]\nann@pop.example=1\n");
}

TEST(RulesStoreNames, whatAKeyCanHold)
{
    for (const char *name : {"Spam", "Keep ann@x.org", "a;b", "x[1]"})
        EXPECT_TRUE(TRulesStore::NameFits(name)) << name;
    for (const char *name : {"", "a=b", ";note", "[x]", " lead", "trail ", "two\nlines"})
        EXPECT_FALSE(TRulesStore::NameFits(name)) << name;
}

} // namespace
