/*
 * Seals and opens byte strings with Windows DPAPI; both directions share one helper that differs
 * only in the system call it makes.
 */
#include "desktop_platform/win/dpapi.h"

#include "desktop_platform/win/win32.h"

#include <dpapi.h>

#include <memory>
#include <stdexcept>

namespace desktop_platform {
namespace {

std::string call(std::string_view data, bool protect) {
    // DPAPI reads through the pointer even for no bytes; give it a real one.
    std::string input = data.empty() ? std::string(1, '\0') : std::string(data);
    DATA_BLOB in;
    // The size comes from the caller's data, not from the padded copy, so the extra byte for empty
    // input is not counted.
    in.cbData = static_cast<DWORD>(data.size());
    in.pbData = reinterpret_cast<BYTE*>(input.data());
    DATA_BLOB out{0, nullptr};
    const BOOL ok = protect
                        ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                        : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok) {
        throw std::runtime_error(protect ? "DPAPI CryptProtectData failed" : "DPAPI CryptUnprotectData failed");
    }
    // DPAPI allocates the output and leaves freeing it to the caller; owning it before the copy
    // frees it even if building the string throws.
    std::unique_ptr<BYTE, HLOCAL (*)(HLOCAL)> owned(out.pbData, [](HLOCAL p) { return LocalFree(p); });
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

std::string dpapiProtect(std::string_view plain) { return call(plain, true); }
std::string dpapiUnprotect(std::string_view sealed) { return call(sealed, false); }

}  // namespace desktop_platform
