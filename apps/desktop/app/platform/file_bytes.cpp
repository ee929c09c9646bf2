/*
 * Pairs a reader and an atomic writer for one file, each asking for the path anew on every call.
 */
#include "app/platform/file_bytes.h"

#include "foundation/storage/atomic_file.h"

namespace vepra {

FileBytes fileBytesAt(std::function<QString()> path) {
    FileBytes bytes;
    bytes.read = [path]() -> QCoro::Task<std::optional<QByteArray>> {
        // Resolved once, so the sweep and the read concern the same file.
        const QString file = path();
        route_core::sweepStaleTemporaries(file);
        co_return route_core::readFileIfExists(file);
    };
    bytes.write = [path](QByteArray data) -> QCoro::Task<void> {
        route_core::writeFileAtomically(path(), data);
        co_return;
    };
    return bytes;
}

}  // namespace vepra
