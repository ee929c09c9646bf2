#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace morvek_trace {

// Where release health keeps its state between runs.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    virtual std::optional<QString> read() = 0;
    // Throws when the text could not be written whole.
    virtual void write(const QString& text) = 0;
};

// "morvek_trace_session.json" in the given folder, or in the application support folder.
std::shared_ptr<SessionStore> createSessionStore(std::optional<QString> appSupportDir = std::nullopt);

}  // namespace morvek_trace
