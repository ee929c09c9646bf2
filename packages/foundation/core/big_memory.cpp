/*
 * Advises the kernel to use huge pages for the whole 2 MiB pages inside a block of at least 8 MiB.
 */
#include "foundation/core/big_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace route_core {

void preferHugePages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (data == nullptr || bytes < 4 * kHuge) return;
    // Start rounds up and end rounds down, keeping neighbouring memory out: 3 to 13 MiB becomes 4
    // to 12.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    // Only advice: where the kernel declines, small pages serve as before.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace route_core
