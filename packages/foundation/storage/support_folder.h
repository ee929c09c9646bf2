#pragma once

#include "foundation/storage/directory_blob_store.h"

#include <QString>
#include <QStringList>

namespace foundation {

// The application support folder, asked anew at every call: the library, the tool's private
// environment and every other large or machine-bound file. On Windows the local application
// data folder (%LOCALAPPDATA%\Vepra, which does not roam with the user's profile); elsewhere
// QStandardPaths' application data folder. Tests pass their own getters instead.
PathGetter applicationSupportFolder();
// Windows: the roaming application data folder (%APPDATA%\Vepra), where the small settings that
// follow the user stay (the sign-in session, the push and reporting state) and where earlier
// builds kept everything; elsewhere the same folder as applicationSupportFolder.
PathGetter roamingSettingsFolder();
// The names in the roaming folder that stay there.
QStringList roamingSettingNames();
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

// Moves every file and folder of `fromFolder` except those named in `staying` into `toFolder`,
// each only when `toFolder` has nothing of that name: a profile an earlier build kept in one
// folder comes over whole at the first start, and what is already in its new place wins. Each
// entry is renamed, or on another file system copied under a temporary name first and renamed
// when whole, so a start cut short loses nothing (the copy is made again next time). Returns the
// names moved; the same folder twice moves nothing. Never throws: what cannot move stays.
QStringList moveFolderContents(const QString& fromFolder, const QString& toFolder, const QStringList& staying) noexcept;

}  // namespace foundation
