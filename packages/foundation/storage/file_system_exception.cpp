#include "foundation/storage/file_system_exception.h"

namespace route_core {

QString FileSystemException::toString() const {
    return QStringLiteral("FileSystemException: ") + message() + QStringLiteral(", path = '") + path_ +
           QStringLiteral("'");
}

}  // namespace route_core
