#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program runs inside a Qt application so event-loop code (QCoro, timers, sockets) works.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
