#include "morvek_auth/session/windows_session_storage.h"

#include "route_core/core/json.h"
#include "route_core/core/number_text.h"
#include "route_core/storage/atomic_file.h"
#include "route_core/storage/file_system_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QMap<QString, QString>& WindowsSessionStorage::load() {
    if (cache_) return *cache_;
    cache_.emplace();
    QFile file(file_);
    if (!file.exists()) return *cache_;
    try {
        if (!file.open(QIODevice::ReadOnly)) throw route_core::FileSystemException(file.errorString(), file_);
        const QByteArray protectedBytes = file.readAll();
        if (file.error() != QFileDevice::NoError) throw route_core::FileSystemException(file.errorString(), file_);
        const Json json = route_core::decodeJson(protection_.unprotect(protectedBytes));
        if (!json.is_object()) throw route_core::FormatException(QStringLiteral("the session is not a JSON object"));
        for (auto it = json.begin(); it != json.end(); ++it) {
            cache_->insert(route_core::fromStdString(it.key()), textForm(it.value()));
        }
    } catch (const route_core::Exception& error) {
        cache_->clear();
        reportUnreadable(error.toString());
    }
    return *cache_;
}

void WindowsSessionStorage::save() {
    const QMap<QString, QString>& entries = *cache_;
    Json json = Json::object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        json[route_core::toStdString(it.key())] = route_core::toStdString(it.value());
    }
    route_core::writeFileAtomically(file_, protection_.protect(route_core::encodeJson(json)), true);
}

QCoro::Task<std::optional<QString>> WindowsSessionStorage::read(QString key) {
    const QMap<QString, QString>& entries = load();
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return std::optional<QString>(*it);
}

QCoro::Task<void> WindowsSessionStorage::write(QString key, QString value) {
    load().insert(key, value);
    save();
    co_return;
}

QCoro::Task<void> WindowsSessionStorage::remove(QString key) {
    if (load().remove(key) > 0) save();
    co_return;
}

}  // namespace morvek_auth
