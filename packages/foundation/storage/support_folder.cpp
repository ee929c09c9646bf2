#include "foundation/storage/support_folder.h"

#include <QStandardPaths>

namespace route_core {

PathGetter applicationSupportFolder() {
    return [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
}

PathGetter under(PathGetter folder, QString name) {
    return [folder = std::move(folder), name = std::move(name)] { return folder() + QLatin1Char('/') + name; };
}

}  // namespace route_core
