#pragma once

#include <functional>
#include <optional>
#include <string>

namespace windows_check {

struct Report {
    std::function<void(bool ok, const std::string& name, const std::string& detail)> checked;
    std::function<void(const std::string& name, const std::string& why)> skipped;

    void check(bool ok, const std::string& name, const std::string& detail = {}) const { checked(ok, name, detail); }
    void skip(const std::string& name, const std::string& why) const { skipped(name, why); }
};

// Toasts: the interface ids, the system's runtime as it stands, and the whole path through
// stand-in runtime classes that record what they are given (the XML loaded, tags, activations).
void toastChecks(const Report& report);

// The child processes those checks start, as the notification platform would; none when the
// arguments name none of them.
std::optional<int> toastChild(int argc, wchar_t** argv);

}  // namespace windows_check
