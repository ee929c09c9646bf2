#pragma once

#include <string>
#include <vector>

namespace desktop_platform {

// The certificates the system trusts as roots for this user (the "ROOT" system stores: those the
// user added and the machine's), each once, in DER form. Empty when no store can be opened.
std::vector<std::string> systemRootCertificates();

}  // namespace desktop_platform
