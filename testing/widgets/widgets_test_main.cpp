#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run inside a QApplication on the offscreen platform: widgets need a GUI application.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
