/*
 * Reads and deletes single registry values, turning a failed read into an empty optional whatever
 * its cause. Both text readers share one helper, which asks for the size first and the data
 * second.
 */
#include "desktop_platform/win/registry.h"

#include "desktop_platform/win/win32.h"

namespace desktop_platform {

std::optional<std::uint32_t> readUserDword(const std::wstring& subkey, const std::wstring& value) {
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(data);
}

namespace {

std::optional<std::wstring> readString(HKEY hive, const std::wstring& subkey, const std::wstring& value, DWORD flags) {
    DWORD size = 0;
    if (RegGetValueW(hive, subkey.c_str(), value.c_str(), flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size is in bytes: a reported 8 gives 8 / 2 + 1 = 5 characters, one to spare.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // A value that outgrew the buffer since the first call fails here and reads as missing.
    if (RegGetValueW(hive, subkey.c_str(), value.c_str(), flags, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts at the first null, so neither terminator nor spare room counts in the length.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

}  // namespace

std::optional<std::wstring> readMachineString(const std::wstring& subkey, const std::wstring& value) {
    // The view flag makes a 32-bit build read the same key as a 64-bit one.
    return readString(HKEY_LOCAL_MACHINE, subkey, value, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY);
}

std::optional<std::wstring> readUserString(const std::wstring& subkey, const std::wstring& value) {
    return readString(HKEY_CURRENT_USER, subkey, value, RRF_RT_REG_SZ);
}

bool deleteUserValue(const std::wstring& subkey, const std::wstring& value) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace desktop_platform
