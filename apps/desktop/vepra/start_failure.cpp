/*
 * Picks the language for a failed start, builds the message and shows it in a box without
 * blocking. The bool from startFailureInPersian is meant for the other two functions, where it
 * selects the text and the box's direction. showStartFailure runs its callback at once on the
 * offscreen and minimal platforms, otherwise from the event loop, which must therefore be running.
 */
#include "start_failure.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

namespace vepra {

bool startFailureInPersian(const std::optional<QByteArray>& languageFile, const QStringList& systemLanguages) {
    if (!languageFile) return false;
    // Malformed JSON, or JSON that is not an object, yields an empty object, so the name is empty
    // and the result is English.
    const QJsonObject stored = QJsonDocument::fromJson(*languageFile).object();
    const QString name = stored.value(QStringLiteral("language")).toString();
    if (name == QStringLiteral("fa")) return true;
    if (name != QStringLiteral("system")) return false;
    // The first entry starting with fa or en decides: "de-DE", "fa-IR", "en-US" gives true, while
    // "en-US", "fa-IR" gives false.
    for (const QString& language : systemLanguages) {
        if (language.startsWith(QStringLiteral("fa"))) return true;
        if (language.startsWith(QStringLiteral("en"))) return false;
    }
    return false;
}

QString startFailureMessage(bool persian, const QString& what) {
    if (persian) {
        // U+2068 and U+2069 isolate the inserted text, so a left-to-right path keeps its order
        // inside the right-to-left message.
        return QStringLiteral(
                   "وپرا باز نشد.\n\n\u2068%1\u2069\n\nمطمئن شوید این پوشه ساخته می‌شود و می‌توان در آن نوشت: باید پوشه "
                   "باشد نه فایل، شما اجازهٔ نوشتن در آن را داشته باشید و دیسک جا داشته باشد. سپس وپرا را دوباره باز کنید.")
            .arg(what);
    }
    return QStringLiteral(
               "Vepra could not start.\n\n%1\n\nMake sure this folder can be made and written to: it must be a folder, "
               "not a file, you need permission to write in it, and the disk needs free space. Then start Vepra again.")
        .arg(what);
}

void showStartFailure(bool persian, const QString& what, std::function<void()> closed) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
        closed();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, persian ? QStringLiteral("وپرا") : QStringLiteral("Vepra"),
                                startFailureMessage(persian, what), QMessageBox::Ok);
    box->setLayoutDirection(persian ? Qt::RightToLeft : Qt::LeftToRight);
    // Characters such as < in the inserted text show as written instead of being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the only window: closing it must not end the program with 0 before `closed`.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)] { closed(); });
    // Not exec(): the event loop runs on, so a second start is still answered.
    box->open();
}

}  // namespace vepra
