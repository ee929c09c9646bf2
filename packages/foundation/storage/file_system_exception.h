#pragma once

#include "foundation/core/errors.h"

#include <QString>

namespace foundation {

// A file or folder operation that the system refused (no space, access refused, ...).
// "FileSystemException: <message>, path = '<path>'".
class FileSystemException : public Exception {
public:
    FileSystemException(QString message, QString path) : Exception(std::move(message)), path_(std::move(path)) {}
    const QString& path() const { return path_; }
    QString toString() const override;

private:
    QString path_;
};

}  // namespace foundation
