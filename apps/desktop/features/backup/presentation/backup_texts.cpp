/*
 * Turns backup counts and failure messages into the sentences the user reads, in Persian when
 * `isFa()` holds and in English otherwise. The two count texts are the building blocks of the
 * restore summary. Failures are recognised by the wording of the incoming message, so the patterns
 * here have to change together with the messages they match.
 */
#include "features/backup/presentation/backup_texts.h"

#include <QRegularExpression>

namespace vepra {
namespace {

QString number(int n) { return QString::number(n); }

}  // namespace

// The singular is for exactly 1, so 0 gives "0 routes"; the Persian noun keeps one form for every
// count.
QString routeCountText(const AppLocalizations& l10n, int count) {
    if (l10n.isFa()) return number(count) + QStringLiteral(" مسیر");
    return count == 1 ? QStringLiteral("1 route") : number(count) + QStringLiteral(" routes");
}

QString placeCountText(const AppLocalizations& l10n, int count) {
    if (l10n.isFa()) return number(count) + QStringLiteral(" مکان");
    return count == 1 ? QStringLiteral("1 place") : number(count) + QStringLiteral(" places");
}

QString restoredText(const AppLocalizations& l10n, const RestoreResult& result) {
    const QString routes = routeCountText(l10n, result.routes);
    const QString places = placeCountText(l10n, result.places);
    if (l10n.isFa()) {
        // The bracketed part vanishes at zero skipped, and the full stop is added after it in
        // either case.
        const QString already =
            result.skipped == 0 ? QString()
                                : QStringLiteral(" (") + number(result.skipped) + QStringLiteral(" مورد از قبل بود)");
        return routes + QStringLiteral(" و ") + places + QStringLiteral(" بازیابی شد") + already + QLatin1Char('.');
    }
    const QString already = result.skipped == 0
                                ? QString()
                                : QStringLiteral(" (") + number(result.skipped) + QStringLiteral(" already here)");
    return QStringLiteral("Restored ") + routes + QStringLiteral(" and ") + places + already + QLatin1Char('.');
}

QString backupErrorText(const AppLocalizations& l10n, const QString& app, const QString& message) {
    const bool fa = l10n.isFa();
    // Tested before the "Not a " prefix: a message with both that start and this ending would
    // otherwise lose its zip detail.
    if (message.endsWith(QStringLiteral("(not a zip file)"))) {
        return fa ? QStringLiteral("این فایل پشتیبان ") + app + QStringLiteral(" نیست (فایل zip نیست)")
                  : QStringLiteral("Not a ") + app + QStringLiteral(" backup (not a zip file)");
    }
    if (message.startsWith(QStringLiteral("Not a "))) {
        return fa ? QStringLiteral("این فایل پشتیبان ") + app + QStringLiteral(" نیست")
                  : QStringLiteral("Not a ") + app + QStringLiteral(" backup");
    }
    // Captures the word before the closing bracket that ends the message: "backup version 2)"
    // yields "2". Being static, the pattern is built once.
    static const QRegularExpression version(QStringLiteral("backup version (\\S+)\\)$"));
    if (const QRegularExpressionMatch m = version.match(message); m.hasMatch()) {
        return fa ? QStringLiteral("با نسخه‌ی جدیدتری از ") + app +
                        QStringLiteral(" ساخته شده (نسخه‌ی پشتیبان ") + m.captured(1) +
                        QLatin1Char(')')
                  : QStringLiteral("Made by a newer ") + app + QStringLiteral(" (backup version ") + m.captured(1) +
                        QLatin1Char(')');
    }
    // Any other message is passed on unchanged, whatever the language.
    return message;
}

}  // namespace vepra
