#include "morvek_trace/platform/crash_hooks.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The hooks' tests run inside the application object that main would create.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    morvek_trace::ReportingApplication<QCoreApplication> app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
