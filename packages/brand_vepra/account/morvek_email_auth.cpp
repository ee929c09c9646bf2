#include "brand_vepra/account/morvek_email_auth.h"

#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"

#include <QFile>
#include <QStringDecoder>

namespace brand_vepra {

using morvek_auth::MorvekAuth;

namespace {
// Far more than any address; a larger file is not ours.
constexpr qint64 maxFileBytes = 64 * 1024;
}  // namespace

QCoro::Task<void> MorvekEmailAuth::load() {
    email_.reset();
    foundation::sweepStaleTemporaries(file_);
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) co_return;
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxFileBytes) co_return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(decoder.decode(bytes)).trimmed();
    // A damaged file reads as no address rather than stopping the start-up.
    if (decoder.hasError() || text.isEmpty()) co_return;
    email_ = text;
}

QCoro::Task<void> MorvekEmailAuth::saveEmail(std::optional<QString> email) {
    email_ = email;
    try {
        // The address is the user's own: other accounts on this computer do not read it.
        foundation::writeFileAtomically(file_, email ? email->toUtf8() : QByteArray(), true);
    } catch (const foundation::FileSystemException&) {
    }
    co_return;
}

std::optional<bool> MorvekEmailAuth::user() const {
    const auto& current = MorvekAuth::instance()->currentUser();
    if (!current) return std::nullopt;
    return current->anonymous;
}

QCoro::Task<void> MorvekEmailAuth::signInAnonymously() { co_await MorvekAuth::instance()->signInAnonymously(); }

QCoro::Task<void> MorvekEmailAuth::signInWithEmail(QString email, QString password) {
    co_await MorvekAuth::instance()->signInWithEmail(std::move(email), std::move(password));
}

QCoro::Task<void> MorvekEmailAuth::linkPassword(QString email, QString password) {
    co_await MorvekAuth::instance()->linkPassword(std::move(email), std::move(password));
}

QCoro::Task<void> MorvekEmailAuth::sendPasswordReset(QString email) {
    co_await MorvekAuth::instance()->sendPasswordReset(std::move(email));
}

QCoro::Task<void> MorvekEmailAuth::signOut() { co_await MorvekAuth::instance()->signOut(); }

}  // namespace brand_vepra
