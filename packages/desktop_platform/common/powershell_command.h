#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop_platform {

// The text in PowerShell single quotes; every quote PowerShell treats as one (' and the curly
// single quotes) is doubled, so nothing in it is ever read as code.
std::string powershellSingleQuoted(std::string_view utf8);
// The script that starts `program` with `arguments` elevated and hidden; a failure is written to
// standard error as its plain message, with exit code 1.
std::string elevatedTunnelScript(std::string_view program, const std::vector<std::string>& arguments);
// The same for a launcher of the tool: `toolPath remote tunneld`.
std::string elevatedTunnelScript(std::string_view toolPath);
// PowerShell's error output as plain text: a CLIXML envelope is taken apart into its error
// messages, without PowerShell's position lines. Other text comes back trimmed.
std::string plainPowershellError(std::string_view text);
// What -EncodedCommand takes: the script's UTF-16LE bytes in base64.
std::string powershellEncodedCommand(std::string_view utf8Script);

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view utf8);
std::string base64(std::string_view bytes);

}  // namespace desktop_platform
