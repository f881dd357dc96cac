#include "platform/SeenStateFile.h"
#include "RawFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SeenStateFileTest, whatWasSeenComesBackAsItWasWritten)
{
    QTemporaryDir dir;
    const TSeenStateFile file(dir.filePath("state/Pelorin/seen.json"));
    TSeenMessages seen;
    seen.Set("alice@host", {{"a", "b\xE9\x01", "1234"}, 3, true});
    seen.Set("bob@other:110", {{}, 7, false});
    std::string problem;
    ASSERT_TRUE(file.Save(seen, &problem)) << problem;
    EXPECT_EQ(file.Load(&problem), seen);
    EXPECT_TRUE(problem.empty());
}

TEST(SeenStateFileTest, aBrokenOrMissingFileIsAFreshStartWithAReason)
{
    QTemporaryDir dir;
    const TSeenStateFile file(dir.filePath("seen.json"));
    std::string problem;
    EXPECT_TRUE(file.Load(&problem).Accounts().empty());
    EXPECT_TRUE(problem.empty()) << "a missing file is no problem";
    for (const std::string bytes : {"{\"accounts\": [1,", "[]", "\xFF\xFE garbage", "{\"accounts\": {\"a\": 5}}"}) {
        ASSERT_TRUE(WriteRawFile(file.FileName(), bytes));
        problem.clear();
        const TSeenMessages seen = file.Load(&problem);
        if (bytes.find("\"a\"") != std::string::npos) {
            // A bad entry reads as an account seen with nothing.
            EXPECT_EQ(seen.Accounts().size(), 1u);
            continue;
        }
        EXPECT_TRUE(seen.Accounts().empty()) << bytes;
        EXPECT_NE(problem.find("starting afresh"), std::string::npos) << bytes;
    }
}

TEST(SeenStateFileTest, theDefaultPlaceFollowsXdgStateHome)
{
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(TSeenStateFile::DefaultPath(), "/somewhere/state/Pelorin/seen.json");
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_TRUE(TSeenStateFile::DefaultPath().endsWith("/.local/state/Pelorin/seen.json"));
    qputenv("XDG_STATE_HOME", old);
}

} // namespace
