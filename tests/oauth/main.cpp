#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

// The OAuth2 tests play the browser: the xdg-open of support/oauth comes
// first on PATH, and requests what it is given as a browser would.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("PATH", QByteArray(PELORIN_TEST_SUPPORT_DIR "/oauth:") + qgetenv("PATH"));
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
