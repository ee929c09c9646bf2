#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace windows_check {

// This check program's own path, to start it again as a child.
std::wstring selfPath();
// Runs a program with arguments and waits for it; its exit code, or -1 when it did not start.
int run(const std::wstring& program, const std::vector<std::wstring>& arguments);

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
