/*
 * Keeps one JSON object in memory, read once when the store opens and written out whole on every
 * set. Seen message ids and the device id are entries in that same object and go through set as
 * well. A separate lock file decides which process may claim the install. Disk errors do not reach
 * the caller: the state then lives on in memory.
 */
#include "morvek_push_desktop/core/store.h"

#include "foundation/storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace morvek_push {
namespace {

// The state file is small; anything much larger is not ours and reads as empty.
constexpr qint64 maxStateBytes = 4 * 1024 * 1024;

// A file that is missing, unreadable, malformed or not a JSON object gives an empty state, so a
// damaged file cannot stop the client from starting.
Json readState(const QString& path) {
    QFile file(path);
    if (!file.exists()) return Json::object();
    try {
        // The size is checked before readAll, so an oversized file is never loaded into memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxStateBytes) return Json::object();
        Json value = foundation::decodeJson(file.readAll());
        if (value.is_object()) return value;
    } catch (...) {
    }
    return Json::object();
}

// Tries for an exclusive lock without waiting. The lock belongs to the open file handle, so it
// lasts only as long as the QFile stays open.
bool tryLock(QFile& file) {
#ifdef Q_OS_WIN
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED overlapped{};
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &overlapped) != 0;
#else
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
#endif
}

}  // namespace

// Defined here because the header only forward-declares QFile, and destroying the unique_ptr needs
// the complete type.
DesktopPushStore::~DesktopPushStore() = default;

std::shared_ptr<DesktopPushStore> DesktopPushStore::open(std::optional<QString> supportFolder) {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<DesktopPushStore> store(new DesktopPushStore());
    try {
        const QString base =
            supportFolder ? *supportFolder : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (base.isEmpty()) return store;
        const QString folder = QDir(base).filePath(QStringLiteral("morvek_push"));
        if (!QDir().mkpath(folder)) return store;
        store->filePath_ = QDir(folder).filePath(QStringLiteral("state.json"));
        store->lockPath_ = QDir(folder).filePath(QStringLiteral("install.lock"));
        foundation::sweepStaleTemporaries(store->filePath_);
        store->state_ = readState(store->filePath_);
    } catch (...) {
        // Empty paths switch the store to memory only: save() returns early and claimInstall()
        // grants the claim.
        store->filePath_.clear();
        store->lockPath_.clear();
        store->state_ = Json::object();
    }
    return store;
}

std::shared_ptr<DesktopPushStore> DesktopPushStore::inMemory() {
    return std::shared_ptr<DesktopPushStore>(new DesktopPushStore());
}

std::optional<Json> DesktopPushStore::get(const std::string& key) const {
    auto it = state_.find(key);
    if (it == state_.end()) return std::nullopt;
    return *it;
}

void DesktopPushStore::set(const std::string& key, std::optional<Json> value) {
    if (value) {
        state_[key] = std::move(*value);
    } else {
        state_.erase(key);
    }
    save();
}

// Written whole and synchronously, so the file always ends as the last state. The state holds
// the broker token: only the owner may read it.
void DesktopPushStore::save() {
    if (filePath_.isEmpty()) return;
    try {
        foundation::writeFileAtomically(filePath_, foundation::encodeJson(state_), true);
    } catch (...) {
    }
}

// A missing or mistyped list means nothing has been seen. The scan is linear, over a list that
// markSeen keeps to 500 entries.
bool DesktopPushStore::seen(const QString& id) const {
    auto it = state_.find("seenIds");
    if (it == state_.end() || !it->is_array()) return false;
    const std::string wanted = id.toStdString();
    for (const auto& item : *it) {
        if (item.is_string() && item.get<std::string>() == wanted) return true;
    }
    return false;
}

// Rebuilds the list with the id at the end, so the order runs from oldest to newest. Marking a
// known id again moves it to the end and lets it survive longer.
void DesktopPushStore::markSeen(const QString& id) {
    Json ids = Json::array();
    auto it = state_.find("seenIds");
    const std::string wanted = id.toStdString();
    bool removed = false;
    if (it != state_.end() && it->is_array()) {
        for (const auto& item : *it) {
            if (!item.is_string()) continue;
            if (!removed && item.get<std::string>() == wanted) {
                removed = true;
                continue;
            }
            ids.push_back(item);
        }
    }
    ids.push_back(wanted);
    if (ids.size() > static_cast<size_t>(maxSeenIds)) {
        // Drops the oldest entries from the front: with 501 ids, the first one goes.
        ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(ids.size() - maxSeenIds));
    }
    set("seenIds", std::move(ids));
}

QString DesktopPushStore::deviceId() {
    auto it = state_.find("deviceId");
    // An empty or non-string value counts as absent and is replaced by a new id.
    if (it != state_.end() && it->is_string() && !it->get<std::string>().empty()) {
        return QString::fromStdString(it->get<std::string>());
    }
    // Filled as words and read as bytes: a byte buffer written through a word pointer is neither
    // aligned for it nor allowed to be.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Four words of four bytes make 16 bytes, hence 32 hexadecimal digits.
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    const QString id = QStringLiteral("desktop_") + QString::fromLatin1(bytes.toHex());
    set("deviceId", Json(id.toStdString()));
    return id;
}

bool DesktopPushStore::claimInstall() {
    if (lock_) return true;
    if (lockPath_.isEmpty()) return true;
    auto file = std::make_unique<QFile>(lockPath_);
    // A lock file that cannot be opened counts as a granted claim, so a folder problem does not
    // keep the client from connecting. Only a refused lock returns false.
    if (!file->open(QIODevice::Append)) return true;
    if (!tryLock(*file)) return false;
    // Keeping the file open is what holds the lock; it is released when the store is destroyed.
    lock_ = std::move(file);
    return true;
}

}  // namespace morvek_push
