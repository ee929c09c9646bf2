/*
 * Serves the saved session from a map in memory, filled from one protected file on first use.
 * Reads, writes and removals await load() before touching the map, so it exists by then. A change
 * goes into the map first; save() then encodes the whole map as JSON, protects the bytes and
 * replaces the file. A foundation::Exception while loading is reported on stderr and counts as an
 * empty session, so the caller sees a signed-out state instead of an error.
 */
#include "morvek_auth/session/windows_session_storage.h"

#include "foundation/core/json.h"
#include "foundation/core/number_text.h"
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"

#include <cstdio>

namespace morvek_auth {

using foundation::Json;

namespace {

// Values that are not strings become text instead of being refused: true turns into "true", a
// nested object into its JSON.
QString textForm(const Json& value) {
    if (value.is_string()) return foundation::fromStdString(value.get<std::string>());
    if (value.is_number_float()) return foundation::numberText(value.get<double>());
    return foundation::fromStdString(value.dump());
}

// Never quotes the file's content: it holds the refresh token.
void reportUnreadable(const QString& reason) {
    std::fprintf(stderr, "MorvekAuth: the saved session could not be opened, signed out (%s)\n",
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

// Reads the member, not the parameter, which is already moved from; this needs file_ declared
// before protection_.
WindowsSessionStorage::WindowsSessionStorage(QString file) : file_(std::move(file)), protection_(file_) {}

WindowsSessionStorage::WindowsSessionStorage(QString file, SessionProtection protection)
    : file_(std::move(file)), protection_(std::move(protection)) {}

QCoro::Task<void> WindowsSessionStorage::load() {
    if (cache_) co_return;
    QMap<QString, QString> entries;
    try {
        foundation::sweepStaleTemporaries(file_);
        const std::optional<QByteArray> protectedBytes = foundation::readFileIfExists(file_);
        if (protectedBytes) {
            const QByteArray plain = co_await protection_.unprotect(*protectedBytes);
            const Json json = foundation::decodeJson(plain);
            if (!json.is_object())
                throw foundation::FormatException(QStringLiteral("the session is not a JSON object"));
            for (auto it = json.begin(); it != json.end(); ++it) {
                entries.insert(foundation::fromStdString(it.key()), textForm(it.value()));
            }
        }
    } catch (const foundation::Exception& error) {
        // Entries inserted before the failure go too, so half a session is not served.
        entries.clear();
        reportUnreadable(error.toString());
    }
    // Another call may have loaded meanwhile: the first result stands.
    if (!cache_) cache_ = std::move(entries);
}

QCoro::Task<void> WindowsSessionStorage::save() {
    Json json = Json::object();
    for (auto it = cache_->cbegin(); it != cache_->cend(); ++it) {
        json[foundation::toStdString(it.key())] = foundation::toStdString(it.value());
    }
    const QByteArray bytes = co_await protection_.protect(foundation::encodeJson(json));
    foundation::writeFileAtomically(file_, bytes, true);
    // Runs only once the new bytes are on disk: a failed write throws first and leaves any older
    // key file in place.
    co_await protection_.saved();
}

QCoro::Task<std::optional<QString>> WindowsSessionStorage::read(QString key) {
    co_await load();
    const auto it = cache_->constFind(key);
    if (it == cache_->constEnd()) co_return std::nullopt;
    co_return std::optional<QString>(*it);
}

QCoro::Task<void> WindowsSessionStorage::write(QString key, QString value) {
    co_await load();
    cache_->insert(key, value);
    co_await save();
}

QCoro::Task<void> WindowsSessionStorage::remove(QString key) {
    co_await load();
    if (cache_->remove(key) > 0) co_await save();
}

}  // namespace morvek_auth
