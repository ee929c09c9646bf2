#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace testing_support {

// The file's permission bits (0600 for owner-only), or -1 when there is no such file.
inline int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// Creates the file with the given bytes and permission bits, as an older build left it.
inline bool writeWithMode(const QString& path, const QByteArray& bytes, int mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace testing_support
