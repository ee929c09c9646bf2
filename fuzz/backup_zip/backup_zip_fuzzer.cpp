// A well-formed backup archive, so that the restore's reading of the entries is reached rather
// than the archive's refusal: the input is a list of entries, each a name line followed by its
// bytes, separated by lines holding only "@@". The archive is read with the product's limits:
// every refusal is a FormatException, and what reads keeps the library's promises.
#include "foundation/core/ids.h"
#include "foundation/core/zip_archive.h"
#include "fuzz/fuzz_target.h"
#include "route_core/backup/library_backup.h"

#include <QByteArray>

#include <cstdlib>
#include <set>

VEPRA_FUZZ_TARGET(backup_zip) {
    using namespace route_core;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QByteArray kSeparator = "\n@@\n";
    ZipWriter zip;
    bool manifest = false;
    bool added = false;
    for (qsizetype at = 0; at <= input.size();) {
        qsizetype end = input.indexOf(kSeparator, at);
        if (end < 0) end = input.size();
        const QByteArray record = input.mid(at, end - at);
        at = end + kSeparator.size();
        const qsizetype nameEnd = record.indexOf('\n');
        QByteArray line = nameEnd < 0 ? record : record.left(nameEnd);
        // An archive's names are C strings.
        if (line.contains('\0')) line.truncate(line.indexOf('\0'));
        const QString name = QString::fromUtf8(line);
        if (name.isEmpty()) continue;
        try {
            zip.add(name, nameEnd < 0 ? QByteArray() : record.mid(nameEnd + 1));
            added = true;
            manifest = manifest || name == QLatin1String("vepra-backup.json");
        } catch (const StateError&) {
            // A name the archive cannot hold, such as a repeated one, is left out.
        }
    }
    // An archive without entries is no file at all; the restore never meets one from this writer.
    if (!added) return 0;
    const QByteArray archive = zip.finish();
    if (LibraryBackup::isBackup(archive) != manifest) std::abort();
    try {
        const BackupContents contents = LibraryBackup::read(archive);
        std::set<QString> ids;
        for (const BackupRoute& route : contents.routes) {
            if (!isSafeIdentifier(route.route.id) || !ids.insert(route.route.id).second) std::abort();
        }
    } catch (const FormatException&) {
    }
    return 0;
}
