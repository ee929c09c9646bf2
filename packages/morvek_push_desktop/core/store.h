#pragma once

#include "foundation/core/json.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QFile;

namespace morvek_push {

using Json = foundation::Json;

// Everything the push client remembers between runs, in one JSON file ("morvek_push/state.json"
// under the support folder), plus the install lock that picks the one running copy that keeps the
// broker connection. The state in memory is the truth; the file is its copy.
class DesktopPushStore {
public:
    ~DesktopPushStore();

    // Opens the store under `supportFolder` (the application support folder when none is given).
    // Never fails: without a usable folder the store keeps its state in memory only.
    static std::shared_ptr<DesktopPushStore> open(std::optional<QString> supportFolder = std::nullopt);
    static std::shared_ptr<DesktopPushStore> inMemory();

    // The stored value, none when absent.
    std::optional<Json> get(const std::string& key) const;
    // None removes the key; then the whole state is written.
    void set(const std::string& key, std::optional<Json> value);

    bool seen(const QString& id) const;
    // Records the id as the newest seen one; the newest 500 are kept.
    void markSeen(const QString& id);

    // "desktop_" and 32 hexadecimal digits, created on first use.
    QString deviceId();

    // True while this process holds the install lock, false when another process holds it.
    bool claimInstall();

    bool hasFile() const { return !filePath_.isEmpty(); }
    QString filePath() const { return filePath_; }

    static constexpr int maxSeenIds = 500;

private:
    DesktopPushStore() = default;
    void save();

    Json state_ = Json::object();
    QString filePath_;
    QString lockPath_;
    std::unique_ptr<QFile> lock_;
};

}  // namespace morvek_push
