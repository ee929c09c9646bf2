/*
 * Builds the exception's one-line text, showing the path with the platform's own separators.
 */
#include "foundation/storage/file_system_exception.h"

#include <QDir>

namespace foundation {

QString FileSystemException::toString() const {
    return QStringLiteral("FileSystemException: ") + message() + QStringLiteral(", path = '") +
           QDir::toNativeSeparators(path_) + QStringLiteral("'");
}

}  // namespace foundation
