#pragma once

#include <QString>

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

    bool operator==(const ToolchainStatus&) const = default;
    ToolchainStatus withTunnelRunning(bool v) const { auto s = *this; s.tunnelRunning = v; return s; }
    ToolchainStatus withAdb(ToolInfo v) const { auto s = *this; s.adb = std::move(v); return s; }
};

}  // namespace vepra
