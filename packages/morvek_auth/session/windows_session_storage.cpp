#include "morvek_auth/session/windows_session_storage.h"

#include "foundation/core/json.h"
#include "foundation/core/number_text.h"
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"


#include <cstdio>

namespace morvek_auth {

using route_core::Json;

namespace {

QString textForm(const Json& value) {
    if (value.is_string()) return route_core::fromStdString(value.get<std::string>());
    if (value.is_number_float()) return route_core::numberText(value.get<double>());
    return route_core::fromStdString(value.dump());
}

// Never quotes the file's content: it holds the refresh token.
void reportUnreadable(const QString& reason) {
    std::fprintf(stderr, "MorvekAuth: the saved session could not be opened, signed out (%s)\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

WindowsSessionStorage::WindowsSessionStorage(QString file) : file_(std::move(file)), protection_(file_) {}

WindowsSessionStorage::WindowsSessionStorage(QString file, SessionProtection protection)
    : file_(std::move(file)), protection_(std::move(protection)) {}

QCoro::Task<void> WindowsSessionStorage::load() {
    if (cache_) co_return;
    QMap<QString, QString> entries;
    try {
        route_core::sweepStaleTemporaries(file_);
        const std::optional<QByteArray> protectedBytes = route_core::readFileIfExists(file_);
        if (protectedBytes) {
            const QByteArray plain = co_await protection_.unprotect(*protectedBytes);
            const Json json = route_core::decodeJson(plain);
            if (!json.is_object()) throw route_core::FormatException(QStringLiteral("the session is not a JSON object"));
            for (auto it = json.begin(); it != json.end(); ++it) {
                entries.insert(route_core::fromStdString(it.key()), textForm(it.value()));
            }
        }
    } catch (const route_core::Exception& error) {
        entries.clear();
        reportUnreadable(error.toString());
    }
    // Another call may have loaded meanwhile: the first result stands.
    if (!cache_) cache_ = std::move(entries);
}

QCoro::Task<void> WindowsSessionStorage::save() {
    Json json = Json::object();
    for (auto it = cache_->cbegin(); it != cache_->cend(); ++it) {
        json[route_core::toStdString(it.key())] = route_core::toStdString(it.value());
    }
    const QByteArray bytes = co_await protection_.protect(route_core::encodeJson(json));
    route_core::writeFileAtomically(file_, bytes, true);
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
