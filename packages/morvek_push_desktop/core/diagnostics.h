#pragma once

#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace morvek_push {

class DesktopPushStore;

// The counters one request carried, already cut to what fits the headers.
struct DiagnosticsSnapshot {
    std::map<std::string, int> codes;
    std::map<std::string, int> reasons;

    // "1001=3 1400=1", none when empty; sent as "X-Morvek-SDK-Report".
    std::optional<QString> headerValue() const;
    // Sent as "X-Morvek-SDK-Report-Reasons".
    std::optional<QString> reasonsValue() const;
};

// Failures the push service has not heard of yet, kept in the state file across runs under
// "diagnostics" and carried by every request; a request that succeeds takes away what it carried.
class SdkDiagnostics {
public:
    static constexpr int maxKeys = 16;
    static constexpr int maxValue = 9999;
    static constexpr int maxReasonsLength = 400;

    // Without a store the counters live in memory only.
    explicit SdkDiagnostics(std::shared_ptr<DesktopPushStore> store = nullptr);

    // Adds one failure under the code and "code:reason[.port]". Never throws.
    void count(int code, const QString& reason, std::optional<int> port = std::nullopt) noexcept;
    // None when nothing is counted. Throws when the stored counters cannot be loaded (once).
    std::optional<DiagnosticsSnapshot> snapshot();
    // Subtracts what a successful request carried. Never throws.
    void acknowledge(const DiagnosticsSnapshot& sent) noexcept;

    const std::map<std::string, int>& codes() const { return codes_; }
    const std::map<std::string, int>& reasons() const { return reasons_; }

    // The one classifier of push failures: "timeout", "cert", "tls_handshake", "tls", "noroute",
    // "reset", "refused", "dns", "socket", "parse", "state", "arg", "oom" or "other".
    static QString reasonOf(const std::exception_ptr& failure);

private:
    void load();
    void save();

    std::shared_ptr<DesktopPushStore> store_;
    std::map<std::string, int> codes_;
    std::map<std::string, int> reasons_;
    bool loaded_ = false;
};

}  // namespace morvek_push
