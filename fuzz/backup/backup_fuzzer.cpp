// A backup archive as the restore reads it: every refusal is a FormatException, and telling
// whether a file is a backup never throws.
#include "fuzz/fuzz_target.h"
#include "route_core/backup/library_backup.h"

#include <QByteArray>

VEPRA_FUZZ_TARGET(backup) {
    using namespace route_core;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)LibraryBackup::isBackup(bytes);
    try {
        const LibraryBackup::Limits limits{.maxEntries = 10'000, .maxTotalBytes = 64 * 1024 * 1024};
        (void)LibraryBackup::read(bytes, limits);
    } catch (const FormatException&) {
    }
    return 0;
}
