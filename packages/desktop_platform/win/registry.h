#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace desktop_platform {

// A 32-bit value under the current user's hive; none when missing or of another type.
std::optional<std::uint32_t> readUserDword(const std::wstring& subkey, const std::wstring& value);
// A text value under the local machine's hive (64-bit view); none when missing.
std::optional<std::wstring> readMachineString(const std::wstring& subkey, const std::wstring& value);
// A text value under the current user's hive; none when missing. Reading never makes the key.
std::optional<std::wstring> readUserString(const std::wstring& subkey, const std::wstring& value);
// Removes a value under the current user's hive; true when it is gone (or never was).
bool deleteUserValue(const std::wstring& subkey, const std::wstring& value);

}  // namespace desktop_platform
