#pragma once

#include "foundation/core/date_time.h"
#include "route_core/timeline/timeline.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vepra {

// The timed track one pymobiledevice3 play reads: `route.gpx` in a folder of its own in the
// system's temporary folder, named as tool_temporaries.h says. The folder goes away with the
// object, so whoever keeps the child keeps this until the child has ended.
// The XML text with every character outside ASCII written as a character reference. Only for
// text whose markup is ASCII (element and attribute names), as a GPX document's is.
QByteArray asciiXml(const QByteArray& utf8);

class TimedGpxFile {
public:
    // Writes the samples from `firstIndex` on, timed from `start`. Fails with
    // FileSystemException when the folder or the file cannot be made.
    static std::unique_ptr<TimedGpxFile> write(const route_core::Timeline& timeline, std::size_t firstIndex,
                                               const QString& trackName, const foundation::DateTime& start);

    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }

private:
    TimedGpxFile();
    QTemporaryDir dir_;
    QString path_;
};

}  // namespace vepra
