#pragma once

#include <cstddef>

namespace route_core {

// Asks the kernel to back a large block this process is about to fill with huge pages, where it
// offers them on request: each first touch of a page costs microseconds on some machines, and a
// huge page takes one where small ones take 512. Only whole huge pages inside the block are
// affected; small blocks and other systems are left as they are.
void preferHugePages(void* data, std::size_t bytes);

}  // namespace route_core
