#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace vepra {

// What pymobiledevice3 wrote on standard error, kept small: it logs two lines a second while it
// plays, so only its ERROR records and the last few lines that are not progress (INFO) are kept,
// never the whole output.
class ToolLog {
public:
    // The longest text any of the answers below gives.
    static constexpr int kMaxText = 400;

    void append(const QByteArray& chunk);
    // Takes a last line that has no line break yet.
    void finish();

    // The messages of the ERROR (or CRITICAL) records, with the lines that continue them; none
    // when the tool logged none.
    std::optional<QString> errorText() const;
    // The error records, or else the last lines; empty when the tool wrote nothing.
    QString summary() const;
    // The message of the parser's error box when the tool refused its arguments (it printed its
    // usage line first); none otherwise.
    std::optional<QString> usageError() const;

private:
    void takeLine(QByteArray line);

    QByteArray partial_;
    QStringList errors_;
    bool inError_ = false;
    bool sawUsage_ = false;
    bool inBox_ = false;
    QStringList box_;
    std::deque<QString> last_;
};

// The failure of a pymobiledevice3 call that has ended: a non-zero exit, or an ERROR record
// (older releases exit 0 after logging the errors they know). None when it did what it was asked.
// A release that refuses the arguments it was given (its usage text and error box, exit 2) gives
// one sentence naming the release the application is tested with, never the box.
std::optional<QString> pmd3Failure(int exitCode, const ToolLog& log);
// The same for output collected whole.
std::optional<QString> pmd3Failure(int exitCode, const QString& stderrText);

// What to show of a failed command's whole output: pip's "ERROR:" lines, else the tool's ERROR
// records, else the last lines; at most a few lines and ToolLog::kMaxText characters, the start
// of the output (progress, retries) left out.
QString failureSummary(const QString& output);

// The sentence for a pymobiledevice3 that refused its arguments with `message`.
QString pmd3UsageSentence(const QString& message);

}  // namespace vepra
