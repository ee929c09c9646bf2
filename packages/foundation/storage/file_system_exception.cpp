#include "foundation/storage/file_system_exception.h"

namespace foundation {

QString FileSystemException::toString() const {
    return QStringLiteral("FileSystemException: ") + message() + QStringLiteral(", path = '") + path_ +
           QStringLiteral("'");
}

}  // namespace foundation
