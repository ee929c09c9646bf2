#pragma once

#include <string>
#include <vector>

namespace desktop_platform {

// The argument the toast activator's registered command line carries, so a start for a clicked
// toast is told apart from an ordinary one. COM adds "-Embedding" after it.
inline constexpr char toastLaunchArgument[] = "-ToastActivated";
inline constexpr char comEmbeddingArgument[] = "-Embedding";

// The application's own arguments out of everything after the program's path: a start for a
// toast drops the arguments the notification platform and COM put there (nobody typed them, and
// the toast layer reads them from the command line itself). Any other start keeps every
// argument as it came, "-Embedding" included.
std::vector<std::string> applicationArguments(std::vector<std::string> afterProgram);

}  // namespace desktop_platform
