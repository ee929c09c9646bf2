/*
 * Strips the toast and COM markers from a start's arguments, and only when the toast marker is
 * among them.
 */
#include "desktop_platform/common/launch_arguments.h"

#include <algorithm>

namespace desktop_platform {

std::vector<std::string> applicationArguments(std::vector<std::string> afterProgram) {
    const auto byToast = std::find(afterProgram.begin(), afterProgram.end(), toastLaunchArgument);
    if (byToast == afterProgram.end()) return afterProgram;
    // Drops every occurrence, wherever it stands in the list.
    std::erase_if(afterProgram,
                  [](const std::string& a) { return a == toastLaunchArgument || a == comEmbeddingArgument; });
    return afterProgram;
}

}  // namespace desktop_platform
