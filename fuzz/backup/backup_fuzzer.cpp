// A backup archive as the restore reads it, with the product's limits: every refusal is a
// FormatException, and telling whether a file is a backup never throws.
#include "fuzz/fuzz_target.h"
#include "route_core/backup/library_backup.h"

#include <QByteArray>

VEPRA_FUZZ_TARGET(backup) {
    using namespace route_core;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)LibraryBackup::isBackup(bytes);
    try {
        // The product's limits: what the restore of a file from outside may take.
        (void)LibraryBackup::read(bytes);
    } catch (const FormatException&) {
    }
    return 0;
}
