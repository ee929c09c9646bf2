#pragma once

#include "foundation/storage/directory_blob_store.h"

#include <QString>

namespace foundation {

// The application support folder (QStandardPaths' application data folder), asked anew at
// every call. Tests pass their own getters instead.
PathGetter applicationSupportFolder();
// A getter of a path under another getter's folder: `under(support, "routes")`.
PathGetter under(PathGetter folder, QString name);

// The user's documents folder, asked anew at every call. Only Windows keeps state files there;
// elsewhere it is where earlier builds left them.
PathGetter documentsFolder();

// Moves the file `name` from `fromFolder` into `toFolder` when only the former has it, so a
// choice an earlier build stored elsewhere survives. Creates `toFolder`, never `fromFolder`; the
// same folder twice, or a file already in `toFolder`, leaves both alone. Returns whether it moved.
// Never throws: a file that cannot be moved stays where it was.
bool moveFileInto(const QString& fromFolder, const QString& toFolder, const QString& name) noexcept;

}  // namespace foundation
