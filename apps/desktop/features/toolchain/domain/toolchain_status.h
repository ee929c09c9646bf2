#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vepra {

// One outside tool: where it was found and the first version number it printed. Found when
// `path` is present, whatever `version` holds.
struct ToolInfo {
    std::optional<QString> path;
    std::optional<QString> version;

    bool found() const { return path.has_value(); }
    bool operator==(const ToolInfo&) const = default;
};

// What the tool check found on this computer.
struct ToolchainStatus {
    ToolInfo python;
    ToolInfo pymobiledevice3;
    bool tunnelRunning = false;
    ToolInfo adb;
    // The phones the tunnel service has a tunnel to, by UDID, as its listing says; empty when it
    // does not answer. Running is not enough: a phone it does not list is not reached through it.
    QStringList tunnelDevices;
    // No Python was found but the Microsoft Store's python alias.
    bool pythonIsStoreAlias = false;
    // pymobiledevice3 is the application's own install (run by its interpreter), not a launcher
    // on the search path.
    bool pymobiledevice3IsPrivate = false;

    bool tunnelServes(const QString& udid) const { return tunnelDevices.contains(udid); }
    bool operator==(const ToolchainStatus&) const = default;
    ToolchainStatus withTunnelRunning(bool v) const {
        auto s = *this;
        s.tunnelRunning = v;
        return s;
    }
    ToolchainStatus withAdb(ToolInfo v) const {
        auto s = *this;
        s.adb = std::move(v);
        return s;
    }
};

}  // namespace vepra
