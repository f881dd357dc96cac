#include <QCoreApplication>

#include <gtest/gtest.h>

// The socket layer used against the test server posts through the Qt event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
