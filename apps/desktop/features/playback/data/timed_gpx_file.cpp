#include "features/playback/data/timed_gpx_file.h"

#include "features/playback/data/tool_temporaries.h"

#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"
#include "route_core/export/gpx_writer.h"

#include <QDir>

namespace vepra {

QByteArray asciiXml(const QByteArray& utf8) {
    QByteArray out;
    out.reserve(utf8.size());
    const QString text = QString::fromUtf8(utf8);
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t code = it->unicode();
        if (it->isHighSurrogate() && std::next(it) != text.cend() && std::next(it)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *std::next(it));
            ++it;
        }
        if (code < 0x80) {
            out.append(static_cast<char>(code));
        } else {
            out.append("&#").append(QByteArray::number(static_cast<quint32>(code))).append(';');
        }
    }
    return out;
}

TimedGpxFile::TimedGpxFile() : dir_(toolTemporaryTemplate()) {}

std::unique_ptr<TimedGpxFile> TimedGpxFile::write(const route_core::Timeline& timeline, std::size_t firstIndex,
                                                  const QString& trackName, const foundation::DateTime& start) {
    std::unique_ptr<TimedGpxFile> file(new TimedGpxFile());
    if (!file->dir_.isValid()) {
        throw foundation::FileSystemException(file->dir_.errorString(), QDir::tempPath());
    }
    file->path_ = file->dir_.path() + QStringLiteral("/route.gpx");
    // The tool opens the file without naming an encoding, so on Windows Python reads it in the
    // ANSI code page: written in ASCII alone it is the same document in every such code page.
    const QByteArray text = asciiXml(route_core::GpxWriter::timeline(timeline, firstIndex, trackName, start));
    foundation::writeFileAtomically(file->path_, text);
    return file;
}

}  // namespace vepra
