#include "features/playback/data/timed_gpx_file.h"

#include "foundation/storage/file_system_exception.h"
#include "route_core/export/gpx_writer.h"

#include <QDir>
#include <QSaveFile>

namespace vepra {

TimedGpxFile::TimedGpxFile() : dir_(QDir::tempPath() + QStringLiteral("/vepra_XXXXXX")) {}

std::unique_ptr<TimedGpxFile> TimedGpxFile::write(const route_core::Timeline& timeline, std::size_t firstIndex,
                                                  const QString& trackName, const route_core::DateTime& start) {
    std::unique_ptr<TimedGpxFile> file(new TimedGpxFile());
    if (!file->dir_.isValid()) {
        throw route_core::FileSystemException(file->dir_.errorString(), QDir::tempPath());
    }
    file->path_ = file->dir_.path() + QStringLiteral("/route.gpx");
    const QByteArray text = route_core::GpxWriter::timeline(timeline, firstIndex, trackName, start);
    QSaveFile out(file->path_);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        throw route_core::FileSystemException(out.errorString(), file->path_);
    }
    return file;
}

}  // namespace vepra
