#include "features/toolchain/data/tool_log.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

QByteArray record(const char* level, const QByteArray& message) {
    return "2026-12-16 21:30:00 host pymobiledevice3.__main__[77] " + QByteArray(level) + " " + message + "\n";
}

TEST(ToolLog, ErrorRecordsAreTheFailureOfACallThatExitsZero) {
    struct Case {
        const char* what;
        int exitCode;
        QByteArray err;
        std::optional<QString> failure;
    } cases[] = {
        {"progress only", 0, record("INFO", "set location to 1 2"), std::nullopt},
        {"a warning", 0, record("WARNING", "Trying again over tunneld"), std::nullopt},
        {"an error record", 0, record("INFO", "x") + record("ERROR", "Device is not connected"),
         QString("Device is not connected")},
        {"in colour", 0, "\x1b[31m" + record("ERROR", "Device is not paired").trimmed() + "\x1b[0m\n",
         QString("Device is not paired")},
        {"with its advice", 0,
         record("ERROR", "Failed to start service. Possible reasons are:") + "- Make sure it is mounted\n" +
             record("INFO", "bye"),
         QString("Failed to start service. Possible reasons are:\n- Make sure it is mounted")},
        {"not a record", 0, "ERROR: not from the logger\n", std::nullopt},
        {"a crash", 1, record("INFO", "x") + "Traceback (most recent call last):\nKeyError: 'a'\n",
         QString("Traceback (most recent call last):\nKeyError: 'a'")},
        {"silent", 2, "", QString("pymobiledevice3 exited with 2")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pmd3Failure(c.exitCode, QString::fromUtf8(c.err)), c.failure) << c.what;
    }
}

TEST(ToolLog, KeepsLittleWhateverTheToolWrites) {
    ToolLog log;
    for (int i = 0; i < 100000; ++i) log.append(record("INFO", "set location to 52.1 4.8"));
    // A line of a megabyte arriving in pieces, then many error records.
    for (int i = 0; i < 1024; ++i) log.append(QByteArray(1024, 'x'));
    log.append("\n");
    for (int i = 0; i < 50; ++i) log.append(record("ERROR", QByteArray(300, 'e')));
    log.finish();
    ASSERT_TRUE(log.errorText());
    EXPECT_LE(log.errorText()->size(), ToolLog::kMaxText);
    EXPECT_LE(log.summary().size(), ToolLog::kMaxText);
    EXPECT_TRUE(log.errorText()->startsWith(QString(300, 'e')));
}

}  // namespace
}  // namespace vepra
