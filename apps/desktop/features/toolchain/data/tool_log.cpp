/*
 * Boils a tool's output down to a short text that can be shown as the reason for a failure. Bytes
 * are gathered into lines, and each full line is stripped of colour codes and sorted into error
 * records, the parser's refusal box or the latest lines. The answers are then built from those
 * small stores, error records before latest lines. `finish` has to come after the last chunk, or
 * an unended line never gets sorted. The free functions at the end choose between these answers by
 * exit code, or by pip's own error lines.
 */
#include "features/toolchain/data/tool_log.h"

#include "failures/phone_failures.h"

#include <QRegularExpression>

namespace vepra {
namespace {

// The first error records are kept and later ones dropped, while of the other lines the latest are
// kept.
constexpr int kErrorRecords = 4;
constexpr int kLastLines = 3;
// A line longer than this is cut; the rest of it is dropped.
constexpr int kMaxLine = 2048;

// coloredlogs' record: "2026-12-16 21:30:00 host name[pid] LEVEL message".
const QRegularExpression& recordPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\S*\\s+\\S+\\s+\\S+\\[\\d+\\]\\s+"
                       "(DEBUG|INFO|WARNING|ERROR|CRITICAL)\\s?(.*)$"));
    return pattern;
}

QString withoutColours(QString text) {
    static const QRegularExpression escapes(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    return text.remove(escapes);
}

QString capped(QString text) {
    text = text.trimmed();
    if (text.size() <= ToolLog::kMaxText) return text;
    // One character is given up for the ellipsis: a text of 500 becomes at most 399 characters
    // plus the mark, so kMaxText is never passed.
    return text.left(ToolLog::kMaxText - 1).trimmed() + QChar(0x2026);
}

}  // namespace

// Chunks may break anywhere, so an unfinished line waits in `partial_`: "ab" followed by "c\nd"
// yields the line "abc" and leaves "d" waiting. Bytes are decoded only once the line is whole, so
// a UTF-8 character split between two chunks survives.
void ToolLog::append(const QByteArray& chunk) {
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', from);
        if (end < 0) {
            if (partial_.size() < kMaxLine) partial_.append(chunk.mid(from, kMaxLine - partial_.size()));
            return;
        }
        if (partial_.size() < kMaxLine)
            partial_.append(chunk.mid(from, std::min<qsizetype>(end - from, kMaxLine - partial_.size())));
        takeLine(std::exchange(partial_, QByteArray()));
        from = end + 1;
    }
}

void ToolLog::finish() {
    if (!partial_.isEmpty()) takeLine(std::exchange(partial_, QByteArray()));
}

void ToolLog::takeLine(QByteArray bytes) {
    const QString line = withoutColours(QString::fromUtf8(bytes)).trimmed();
    if (line.isEmpty()) return;
    // The command-line parser's refusal (typer/click): "Usage: ...", a hint, then its message in
    // a box drawn with "╭─ Error ─╮", "│ ... │" and "╰─╯".
    if (line.startsWith(QLatin1String("Usage: "))) sawUsage_ = true;
    // Boxes count only after a usage line, which tells a refusal from any other framed text. A
    // second box replaces the first, and at most eight lines of one are kept.
    if (sawUsage_) {
        if (line.startsWith(QChar(0x256d))) {
            inBox_ = true;
            box_.clear();
        } else if (line.startsWith(QChar(0x2570))) {
            inBox_ = false;
        } else if (inBox_ && line.startsWith(QChar(0x2502)) && box_.size() < 8) {
            QString inner = line.mid(1);
            if (inner.endsWith(QChar(0x2502))) inner.chop(1);
            box_ << inner.trimmed();
        }
    }
    const QRegularExpressionMatch record = recordPattern().match(line);
    if (record.hasMatch()) {
        const QString level = record.captured(1);
        // Each new record opens or closes the error state, so plain lines after a WARNING or INFO
        // record are not taken for part of an earlier error.
        inError_ = level == QLatin1String("ERROR") || level == QLatin1String("CRITICAL");
        if (inError_ && errors_.size() < kErrorRecords) errors_ << record.captured(2).trimmed();
        // The progress it logs says nothing about a failure.
        if (level == QLatin1String("INFO") || level == QLatin1String("DEBUG")) return;
    } else if (inError_ && !errors_.isEmpty() && errors_.size() <= kErrorRecords && errors_.last().size() < kMaxText) {
        // A message of several lines (the tool's advice after a refused service).
        errors_.last() += QLatin1Char('\n') + line;
    }
    last_.push_back(line);
    if (last_.size() > kLastLines) last_.pop_front();
}

std::optional<QString> ToolLog::errorText() const {
    if (errors_.isEmpty()) return std::nullopt;
    return capped(errors_.join(QLatin1Char('\n')));
}

// Can be asked while the tool still runs: the unfinished line is shown after the latest ones but
// stays in `partial_`.
QString ToolLog::summary() const {
    if (auto errors = errorText()) return *errors;
    QStringList lines(last_.begin(), last_.end());
    QString partial = withoutColours(QString::fromUtf8(partial_)).trimmed();
    if (!partial.isEmpty()) lines << partial;
    return capped(lines.join(QLatin1Char('\n')));
}

std::optional<QString> ToolLog::usageError() const {
    if (!sawUsage_) return std::nullopt;
    // The box wraps its message, so the lines are joined and runs of spaces folded to give one
    // sentence again.
    const QString message = box_.join(QLatin1Char(' ')).simplified();
    if (message.isEmpty()) return std::nullopt;
    return capped(message);
}

QString pmd3UsageSentence(const QString& message) {
    return failures::pmd3RefusesArguments(message, QStringLiteral(VEPRA_PMD3_PIN));
}

// Exit code 2 without a readable box is handled like any other non-zero exit. With exit code 0
// only error records count as a failure, so warnings and other last lines are ignored.
std::optional<QString> pmd3Failure(int exitCode, const ToolLog& log) {
    // The parser's exit code for arguments it refused.
    if (exitCode == 2) {
        if (const std::optional<QString> usage = log.usageError()) return pmd3UsageSentence(*usage);
    }
    if (exitCode != 0) {
        const QString text = log.summary();
        return text.isEmpty() ? failures::pmd3ExitedWith(exitCode) : text;
    }
    return log.errorText();
}

QString failureSummary(const QString& output) {
    // The pair comes first so that a Windows line end is one break. A lone carriage return also
    // breaks, which separates the states of a progress line redrawn in place.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList errors;
    QStringList last;
    for (const QString& raw : output.split(lineBreak)) {
        const QString line = withoutColours(raw).trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1String("ERROR:"))) errors << line.left(kMaxLine);
        last << line.left(kMaxLine);
        if (last.size() > kLastLines) last.removeFirst();
    }
    if (!errors.isEmpty()) return capped(errors.mid(0, kErrorRecords).join(QLatin1Char('\n')));
    // Reached only without pip error lines; the whole output is then read again as log records.
    ToolLog log;
    log.append(output.toUtf8());
    log.finish();
    if (auto records = log.errorText()) return *records;
    return capped(last.join(QLatin1Char('\n')));
}

std::optional<QString> pmd3Failure(int exitCode, const QString& stderrText) {
    ToolLog log;
    log.append(stderrText.toUtf8());
    // Needed before the log is judged, because the error and usage answers do not look at an
    // unfinished line.
    log.finish();
    return pmd3Failure(exitCode, log);
}

}  // namespace vepra
