#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace foundation {

// Writes one whole file atomically: the bytes go to a temporary file beside it, are flushed and
// synced, and only then replace the old file, so a crash or a failed write (a full disk) leaves
// the previous content intact. Creates missing parent folders. Throws FileSystemException.
// Use this rather than QSaveFile directly: Qt 6.4's QSaveFile::commit() ignores a failed final
// flush and renames the cut-off file over the old one.
void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly = false);
// What one read takes at most unless its caller says less.
inline constexpr qint64 kMaxReadBytes = qint64(1) << 30;
// The file's bytes, or none when there is no file of that path (a folder counts as absent).
// Throws FileSystemException when it exists but cannot be read, is not a regular file (a device,
// a FIFO, a socket, or a link to one: reading those may never end) or holds more than `maxBytes`.
std::optional<QByteArray> readFileIfExists(const QString& path, qint64 maxBytes = kMaxReadBytes);

// A temporary of an atomic write this old was left by a write that never finished: a write in
// progress, in this run or in another copy of the program, takes moments.
inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::hours(1);
// Deletes what cut-off atomic writes of `path` left beside it: regular files named as the path
// with a dot and six letters or digits, last changed at least `age` ago. Anything else, younger
// files and files that cannot be deleted stay; never throws.
void sweepStaleTemporaries(const QString& path, std::chrono::seconds age = kStaleTemporaryAge) noexcept;

}  // namespace foundation
