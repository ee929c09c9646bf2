#pragma once

#include "foundation/storage/directory_blob_store.h"

#include <QString>

namespace route_core {

// The application support folder (QStandardPaths' application data folder), asked anew at
// every call. Tests pass their own getters instead.
PathGetter applicationSupportFolder();
// A getter of a path under another getter's folder: `under(support, "routes")`.
PathGetter under(PathGetter folder, QString name);

}  // namespace route_core
