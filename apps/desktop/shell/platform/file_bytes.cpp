#include "shell/platform/file_bytes.h"

#include "foundation/storage/atomic_file.h"

namespace vepra {

FileBytes fileBytesAt(std::function<QString()> path) {
    FileBytes bytes;
    bytes.read = [path]() -> QCoro::Task<std::optional<QByteArray>> {
        const QString file = path();
        foundation::sweepStaleTemporaries(file);
        co_return foundation::readFileIfExists(file);
    };
    bytes.write = [path](QByteArray data) -> QCoro::Task<void> {
        foundation::writeFileAtomically(path(), data);
        co_return;
    };
    return bytes;
}

}  // namespace vepra
