#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"
#include "route_core/timeline/timeline.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace route_core {

// GPX 1.1 tracks as UTF-8 bytes, pretty-printed with two-space indentation.
class GpxWriter {
public:
    static constexpr char kGpxNamespace[] = "http://www.topografix.com/GPX/1/1";

    // One track of the samples from `startIndex` on, each stamped `start` plus its offset past
    // the offset of sample `startIndex`; samples without a fix are left out. This is what the
    // phone tool plays, so the times carry the speed, the stops and the signal effects.
    static QByteArray timeline(const Timeline& timeline, size_t startIndex, const QString& name, const DateTime& start);

    // One track of the points with their own altitudes and times.
    static QByteArray track(const QString& name, const std::vector<GeoPoint>& points);
};

namespace gpx_writer_detail {
// The root's opening tag with its attributes, metadata and the name; shared with the route export.
void appendHeader(QByteArray& out, const QString& name, const char* extensionNamespace = nullptr);
// trk with its name and one trkseg of the points, then the root's closing tag.
void appendTrackAndClose(QByteArray& out, const QString& name, const std::vector<GeoPoint>& points);
void appendTrackPoint(QByteArray& out, double lat, double lng, const std::optional<double>& ele,
                      const std::optional<DateTime>& time);
// A generous size for a track, so that the text of a big one is not copied while it grows.
qsizetype estimateTrackBytes(size_t points);
}  // namespace gpx_writer_detail

}  // namespace route_core
