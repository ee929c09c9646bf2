/*
 * Checks how a tool's standard error becomes the text of a failure. pmd3Failure judges a finished
 * call from its exit code and complete text; no value means success, and an error record counts as
 * a failure even when the exit code is 0. ToolLog takes the output piece by piece, append for each
 * chunk and finish at the end, and must hold little however much arrives. Recorded outputs of the
 * real tool stand beside made-up ones.
 */
#include "features/toolchain/data/tool_log.h"
#include "features/toolchain/data/toolchain_probe.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace vepra {
namespace {

// One log line in the shape the parser has to recognise: time, host, module with a number in
// brackets, level, message. The final newline matters, because a record has to start on a line of
// its own.
QByteArray record(const char* level, const QByteArray& message) {
    return "2026-12-16 21:30:00 host pymobiledevice3.__main__[77] " + QByteArray(level) + " " + message + "\n";
}

TEST(ToolLog, ErrorRecordsAreTheFailureOfACallThatExitsZero) {
    struct Case {
        const char* what;
        int exitCode;
        QByteArray err;
        // A record runs until the next one starts: in the advice case the line with the dash
        // belongs to the ERROR record and the INFO record ends it. With a non-zero exit and no
        // error record, the text outside the records is the failure, and with no text at all the
        // exit code is named.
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

// A release whose parser refuses what the application gives it prints its usage and an error box
// and exits 2 (the recorded usage-*.err of the pinned release): the failure is one sentence with
// the box's message, never the box.
TEST(ToolLog, ARefusedArgumentListIsOneSentenceNotTheUsageBox) {
    const QDir transcripts(QStringLiteral(VEPRA_SOURCE_DIR) + "/testing/pmd3/transcripts");
    const QStringList names = transcripts.entryList({"usage-*.err"});
    // A wrong or empty folder would otherwise pass, as the loop would run zero times.
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names) {
        QFile err(transcripts.filePath(name));
        QFile rc(transcripts.filePath(QString(name).replace(".err", ".rc")));
        ASSERT_TRUE(err.open(QIODevice::ReadOnly) && rc.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(err.readAll());
        const int code = rc.readAll().trimmed().toInt();
        EXPECT_EQ(code, 2) << name.toStdString();
        const std::optional<QString> failure = pmd3Failure(code, text);
        ASSERT_TRUE(failure) << name.toStdString();
        EXPECT_TRUE(failure->startsWith("This pymobiledevice3 does not take the arguments Vepra gives it ("))
            << failure->toStdString();
        EXPECT_TRUE(failure->endsWith("Vepra is tested with pymobiledevice3 " + pinnedPymobiledevice3() +
                                      ": Install on the Devices page puts that release in place."))
            << failure->toStdString();
        // U+2502 is the vertical line of the box.
        EXPECT_FALSE(failure->contains(QChar(0x2502)) || failure->contains("Usage:")) << failure->toStdString();
    }
    QFile exclusive(transcripts.filePath("usage-exclusive.err"));
    ASSERT_TRUE(exclusive.open(QIODevice::ReadOnly));
    EXPECT_EQ(pmd3Failure(2, QString::fromUtf8(exclusive.readAll())),
              pmd3UsageSentence("Illegal usage: --rsd, --tunnel, --userspace and --native are mutually exclusive."));
    // Exit 2 without a usage text is an ordinary failure.
    EXPECT_EQ(pmd3Failure(2, "Error: something\n"), std::optional<QString>("Error: something"));
}

TEST(ToolLog, KeepsLittleWhateverTheToolWrites) {
    ToolLog log;
    // About 84 bytes each, so more than 8 MB goes through before the first error.
    for (int i = 0; i < 100000; ++i) log.append(record("INFO", "set location to 52.1 4.8"));
    // A line of a megabyte arriving in pieces, then many error records.
    for (int i = 0; i < 1024; ++i) log.append(QByteArray(1024, 'x'));
    // Ends the long line; without it the first ERROR record would be glued to the x's and not
    // start a line.
    log.append("\n");
    for (int i = 0; i < 50; ++i) log.append(record("ERROR", QByteArray(300, 'e')));
    log.finish();
    ASSERT_TRUE(log.errorText());
    EXPECT_LE(log.errorText()->size(), ToolLog::kMaxText);
    EXPECT_LE(log.summary().size(), ToolLog::kMaxText);
    // The beginning is what survives the limit, so kMaxText has to leave room for one whole
    // message of 300 characters.
    EXPECT_TRUE(log.errorText()->startsWith(QString(300, 'e')));
}

}  // namespace
}  // namespace vepra
