#include "route_core/parse/kml_parser.h"
#include "route_core/foundation_names.h"

#include "route_core/parse/field_text.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/read_budget.h"
#include "route_core/parse/route_format_table.h"
#include "route_core/parse/route_points.h"
#include "route_core/parse/xml_reader.h"

#include <algorithm>
#include <limits>

namespace route_core {
namespace {

using parse::XmlAttribute;

enum class Tag : unsigned char {
    other,
    document,
    name,
    placemark,
    lineString,
    coordinates,
    track,
    when,
    coord,
    polygon,
    outerBoundaryIs,
    linearRing,
    point,
    groundOverlay
};

Tag tagOf(std::string_view n) {
    if (n == "coordinates") return Tag::coordinates;
    if (n == "coord") return Tag::coord;
    if (n == "when") return Tag::when;
    if (n == "name") return Tag::name;
    if (n == "Placemark") return Tag::placemark;
    if (n == "LineString") return Tag::lineString;
    if (n == "Track") return Tag::track;
    if (n == "Point") return Tag::point;
    if (n == "Polygon") return Tag::polygon;
    if (n == "outerBoundaryIs") return Tag::outerBoundaryIs;
    if (n == "LinearRing") return Tag::linearRing;
    if (n == "Document") return Tag::document;
    if (n == "GroundOverlay") return Tag::groundOverlay;
    return Tag::other;
}

// The coordinates text as tuples: white space around commas removed, then split at white space;
// each tuple is longitude, latitude and an optional altitude.
void appendCoordinates(std::string_view text, parse::ReadBudget& budget, std::vector<GeoPoint>& points,
                       size_t maxPoints = std::numeric_limits<size_t>::max()) {
    size_t i = 0;
    const size_t n = text.size();
    std::string_view parts[3];
    while (i < n && points.size() < maxPoints) {
        while (i < n && parse::isSpace(text[i])) ++i;
        if (i >= n) break;
        // One tuple: runs of non-space, joined across white space next to a comma.
        int count = 0;
        size_t partStart = i;
        bool tupleEnd = false;
        while (!tupleEnd) {
            size_t j = i;
            while (j < n && !parse::isSpace(text[j]) && text[j] != ',') ++j;
            if (count < 3) parts[count] = text.substr(partStart, j - partStart);
            ++count;
            if (j < n && text[j] == ',') {
                ++j;
                while (j < n && parse::isSpace(text[j])) ++j;
                partStart = j;
                i = j;
                continue;
            }
            // At white space or the end: a comma after the white space continues the tuple.
            size_t k = j;
            while (k < n && parse::isSpace(text[k])) ++k;
            if (k < n && text[k] == ',') {
                ++k;
                while (k < n && parse::isSpace(text[k])) ++k;
                partStart = k;
                i = k;
                continue;
            }
            i = j;
            tupleEnd = true;
        }
        if (count < 2) continue;
        auto p = parse::pointOrNull(parse::parseNumber(parts[1]), parse::parseNumber(parts[0]),
                                    count >= 3 ? parse::parseNumber(parts[2]) : std::nullopt);
        if (p) {
            budget.charge(sizeof(GeoPoint));
            points.push_back(*p);
        }
    }
}

// A line's coordinates read as their text arrives, so a long line is never held as text: only
// the tuple that may still go on waits for the next piece.
class CoordinateStream {
public:
    // The line is addressed by index: a line opened inside this one may move the lists.
    CoordinateStream(std::vector<std::vector<GeoPoint>>& lists, int index, parse::ReadBudget& budget)
        : lists_(&lists), index_(index), budget_(budget) {}

    void feed(std::string_view piece) {
        // A line that arrives whole is reserved for at once: tuples seldom take under 20 bytes,
        // and room never touched costs no memory.
        if (piece.size() > (1 << 16) && into().empty()) into().reserve(piece.size() / 20);
        // Each byte is looked at once, here: where a tuple may start depends only on what came
        // before it, so the carry is never scanned again.
        size_t first = npos, last = npos;
        for (size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (parse::isSpace(c)) {
                if (!inSpace_) {
                    inSpace_ = true;
                    commaBeforeSpace_ = last_ == ',';
                }
            } else {
                // White space that neither follows nor precedes a comma ends the tuples before it.
                if (inSpace_ && c != ',' && !commaBeforeSpace_) {
                    if (first == npos) first = i;
                    last = i;
                }
                inSpace_ = false;
            }
            last_ = c;
        }
        if (last == npos) {
            carry_.append(piece);
            return;
        }
        if (!carry_.empty()) {
            carry_.append(piece.substr(0, first));
            appendCoordinates(carry_, budget_, into());
        } else {
            appendCoordinates(piece.substr(0, first), budget_, into());
        }
        appendCoordinates(piece.substr(first, last - first), budget_, into());
        carry_.assign(piece.substr(last));
    }
    void finish() {
        appendCoordinates(carry_, budget_, into());
        carry_.clear();
        inSpace_ = false;
        commaBeforeSpace_ = false;
        last_ = '\0';
    }

private:
    static constexpr size_t npos = std::string_view::npos;

    std::vector<GeoPoint>& into() { return (*lists_)[static_cast<size_t>(index_)]; }

    std::vector<std::vector<GeoPoint>>* lists_;
    int index_;
    parse::ReadBudget& budget_;
    // Text since the last place a tuple may start; it ends the tuple that later text may extend.
    std::string carry_;
    // Whether the text so far ends in white space, and whether a comma came just before it.
    bool inSpace_ = false;
    bool commaBeforeSpace_ = false;
    char last_ = '\0';
};

// One gx:coord: longitude, latitude and an optional altitude separated by white space.
std::optional<GeoPoint> parseTrackCoord(std::string_view text) {
    std::string_view parts[3];
    int count = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && parse::isSpace(text[i])) ++i;
        if (i >= text.size()) break;
        size_t j = i;
        while (j < text.size() && !parse::isSpace(text[j])) ++j;
        if (count < 3) parts[count] = text.substr(i, j - i);
        ++count;
        i = j;
    }
    if (count < 2) return std::nullopt;
    return parse::pointOrNull(parse::parseNumber(parts[1]), parse::parseNumber(parts[0]),
                              count >= 3 ? parse::parseNumber(parts[2]) : std::nullopt);
}

struct PlacemarkInfo {
    QString name;
    bool hasLine = false;
    bool hasPolygon = false;
};

// The first point of a Point with the placemark it is its own. Placemarks do not nest in KML;
// where a file nests them anyway, a Point is its innermost placemark's, so the stops grow with
// the points and not with the points times the depth.
struct PlacemarkPoint {
    int placemark;
    GeoPoint point;
};

struct TrackInfo {
    std::vector<std::optional<DateTime>> times;
    std::vector<std::optional<GeoPoint>> coords;
};

struct PolygonInfo {
    bool outerSeen = false;
    int outerFrame = -1;  // frame index of its first outerBoundaryIs while open
    bool ringSeen = false;
    int ringFrame = -1;
};

enum class Capture : unsigned char {
    none,
    lineCoordinates,
    outlineCoordinates,
    pointCoordinates,
    when,
    coord,
    placemarkName,
    documentName
};

struct Frame {
    Tag tag;
    unsigned seen = 0;
    Capture capture = Capture::none;
    int index = -1;  // line, outline, placemark, track or polygon slot this frame belongs to
};

class KmlHandler final : public parse::XmlHandler {
public:
    // A big text in memory reserves for its placemarks at once, as if each took 256 bytes (an
    // exported point placemark takes several times that): room never touched costs no memory,
    // while lists that double hold one and a half times themselves as they grow.
    explicit KmlHandler(parse::ReadBudget& budget, size_t textBytes = 0) : budget_(budget) {
        if (textBytes > (1 << 20)) {
            placemarks.reserve(textBytes / 256);
            placemarkPoints.reserve(textBytes / 256);
        }
    }

    std::vector<std::vector<GeoPoint>> lines;  // slots in document order, filled at the end tag
    std::vector<std::vector<GeoPoint>> outlines;
    std::vector<PlacemarkInfo> placemarks;
    // In document order, all placemarks' in one list: a point placemark costs no list of its own.
    std::vector<PlacemarkPoint> placemarkPoints;
    QString documentName;
    long long polygonCount = 0, groundOverlayCount = 0;

    void startElement(std::string_view local, const std::vector<XmlAttribute>&) override {
        Tag tag = tagOf(local);
        Frame frame{tag};
        bool first = false;
        if (!frames_.empty()) {
            Frame& parent = frames_.back();
            unsigned bit = 1u << static_cast<unsigned>(tag);
            first = (parent.seen & bit) == 0;
            parent.seen |= bit;
        }
        switch (tag) {
            case Tag::document:
                if (!documentSeen_) {
                    documentSeen_ = true;
                    frame.index = 0;
                }
                break;
            case Tag::placemark:
                budget_.charge(sizeof(PlacemarkInfo));
                frame.index = static_cast<int>(placemarks.size());
                placemarks.emplace_back();
                openPlacemarks_.push_back(frame.index);
                break;
            case Tag::lineString:
                budget_.charge(sizeof(std::vector<GeoPoint>));
                frame.index = static_cast<int>(lines.size());
                lines.emplace_back();
                // Enclosing placemarks learn of it when the inner ones close.
                if (!openPlacemarks_.empty()) placemarks[openPlacemarks_.back()].hasLine = true;
                break;
            case Tag::track:
                budget_.charge(sizeof(std::vector<GeoPoint>) + sizeof(TrackInfo));
                frame.index = static_cast<int>(lines.size());
                lines.emplace_back();
                tracks_.emplace_back();
                if (!openPlacemarks_.empty()) placemarks[openPlacemarks_.back()].hasLine = true;
                break;
            case Tag::polygon:
                budget_.charge(sizeof(std::vector<GeoPoint>) + sizeof(PolygonInfo));
                ++polygonCount;
                frame.index = static_cast<int>(outlines.size());
                outlines.emplace_back();
                polygons_.emplace_back();
                openPolygons_.push_back(frame.index);
                if (!openPlacemarks_.empty()) placemarks[openPlacemarks_.back()].hasPolygon = true;
                break;
            case Tag::groundOverlay: ++groundOverlayCount; break;
            case Tag::outerBoundaryIs:
                if (!openPolygons_.empty()) {
                    PolygonInfo& poly = polygons_[openPolygons_.back()];
                    if (!poly.outerSeen) {
                        poly.outerSeen = true;
                        poly.outerFrame = static_cast<int>(frames_.size());
                        frame.index = openPolygons_.back();
                    }
                }
                break;
            case Tag::linearRing:
                if (!openPolygons_.empty()) {
                    PolygonInfo& poly = polygons_[openPolygons_.back()];
                    if (poly.outerFrame >= 0 && !poly.ringSeen) {
                        poly.ringSeen = true;
                        poly.ringFrame = static_cast<int>(frames_.size());
                        frame.index = openPolygons_.back();
                    }
                }
                break;
            case Tag::point: frame.index = 0; break;
            default:
                if (!frames_.empty()) captureFor(frames_.back(), tag, first, frame);
                break;
        }
        frames_.push_back(frame);
        if (frame.capture == Capture::lineCoordinates) {
            streams_.emplace_back(lines, frame.index, budget_);
        } else if (frame.capture == Capture::outlineCoordinates) {
            streams_.emplace_back(outlines, frame.index, budget_);
        } else if (frame.capture != Capture::none) {
            captures_.open();
        }
    }

    void text(std::string_view piece) override {
        captures_.text(piece);
        for (CoordinateStream& s : streams_) s.feed(piece);
    }

    void endElement() override {
        Frame frame = frames_.back();
        frames_.pop_back();
        if (frame.capture == Capture::lineCoordinates || frame.capture == Capture::outlineCoordinates) {
            streams_.back().finish();
            streams_.pop_back();
        } else if (frame.capture != Capture::none) {
            finishCapture(frame, parse::trimmed(captures_.top()));
            captures_.close();
        }
        switch (frame.tag) {
            case Tag::placemark: {
                openPlacemarks_.pop_back();
                if (!openPlacemarks_.empty()) {
                    const PlacemarkInfo& inner = placemarks[frame.index];
                    PlacemarkInfo& outer = placemarks[openPlacemarks_.back()];
                    outer.hasLine = outer.hasLine || inner.hasLine;
                    outer.hasPolygon = outer.hasPolygon || inner.hasPolygon;
                }
                break;
            }
            case Tag::track:
                if (frame.index >= 0) finishTrack(frame.index);
                break;
            case Tag::polygon: openPolygons_.pop_back(); break;
            case Tag::outerBoundaryIs:
                if (frame.index >= 0) polygons_[frame.index].outerFrame = -1;
                break;
            case Tag::linearRing:
                if (frame.index >= 0) polygons_[frame.index].ringFrame = -1;
                break;
            default: break;
        }
    }

private:
    parse::ReadBudget& budget_;
    std::vector<Frame> frames_;
    parse::TextCaptures captures_;
    // Open line and outline coordinates, innermost last.
    std::vector<CoordinateStream> streams_;
    bool documentSeen_ = false;
    std::vector<int> openPlacemarks_, openPolygons_;
    // Open tracks, innermost last: a when or coord belongs to the innermost when it closes.
    std::vector<TrackInfo> tracks_;
    std::vector<PolygonInfo> polygons_;
    std::vector<GeoPoint> scratch_;  // a Point's coordinates while its first is taken

    void captureFor(const Frame& parent, Tag tag, bool first, Frame& frame) {
        switch (parent.tag) {
            case Tag::document:
                if (first && tag == Tag::name && parent.index == 0) frame.capture = Capture::documentName;
                break;
            case Tag::placemark:
                if (first && tag == Tag::name) {
                    frame.capture = Capture::placemarkName;
                    frame.index = parent.index;
                }
                break;
            case Tag::lineString:
                if (first && tag == Tag::coordinates) {
                    frame.capture = Capture::lineCoordinates;
                    frame.index = parent.index;
                }
                break;
            case Tag::point:
                if (first && tag == Tag::coordinates) frame.capture = Capture::pointCoordinates;
                break;
            case Tag::linearRing:
                if (first && tag == Tag::coordinates && parent.index >= 0) {
                    frame.capture = Capture::outlineCoordinates;
                    frame.index = parent.index;
                }
                break;
            case Tag::track:
                if (tag == Tag::when) frame.capture = Capture::when;
                if (tag == Tag::coord) frame.capture = Capture::coord;
                break;
            default: break;
        }
    }

    void finishCapture(const Frame& frame, std::string_view text) {
        switch (frame.capture) {
            case Capture::documentName: documentName = parse::trimmedText(text); break;
            case Capture::placemarkName: {
                QString& name = placemarks[frame.index].name;
                name = parse::trimmedText(text);
                budget_.charge(name.size() * 2);
                break;
            }
            case Capture::lineCoordinates:
            case Capture::outlineCoordinates: break;  // streamed
            case Capture::pointCoordinates:
                if (!openPlacemarks_.empty()) {
                    scratch_.clear();
                    appendCoordinates(text, budget_, scratch_, 1);
                    if (!scratch_.empty()) placemarkPoints.push_back({openPlacemarks_.back(), scratch_.front()});
                }
                break;
            case Capture::when:
                budget_.charge(sizeof(std::optional<DateTime>));
                tracks_.back().times.push_back(parse::parseTime(text));
                break;
            case Capture::coord:
                budget_.charge(sizeof(std::optional<GeoPoint>));
                tracks_.back().coords.push_back(parseTrackCoord(text));
                break;
            case Capture::none: break;
        }
    }

    void finishTrack(int lineIndex) {
        TrackInfo& t = tracks_.back();
        std::vector<GeoPoint> points;
        points.reserve(t.coords.size());
        for (size_t i = 0; i < t.coords.size(); ++i) {
            if (!t.coords[i]) continue;
            GeoPoint p = *t.coords[i];
            if (i < t.times.size()) p.time = t.times[i];
            budget_.charge(sizeof(GeoPoint));
            points.push_back(std::move(p));
        }
        lines[lineIndex] = std::move(points);
        tracks_.pop_back();
    }
};

GeoRoute routeOf(KmlHandler& h, const QString& fallbackName, RouteFormat format, parse::ReadBudget& budget) {
    std::vector<std::vector<GeoPoint>> lines;
    for (auto& l : h.lines)
        if (!l.empty()) lines.push_back(std::move(l));
    std::vector<GeoPoint> joined = parse::joinLines(std::move(lines));
    if (joined.size() < 2) {
        std::vector<std::vector<GeoPoint>> outlines;
        for (auto& o : h.outlines)
            if (!o.empty()) outlines.push_back(std::move(o));
        joined = parse::joinLines(std::move(outlines));
    }

    // Stops by placemark, each placemark's in document order: the order they came in unless
    // placemarks nest.
    std::vector<PlacemarkPoint>& stops = h.placemarkPoints;
    auto byPlacemark = [](const PlacemarkPoint& a, const PlacemarkPoint& b) { return a.placemark < b.placemark; };
    if (!std::is_sorted(stops.begin(), stops.end(), byPlacemark))
        std::stable_sort(stops.begin(), stops.end(), byPlacemark);
    size_t stopCount = 0;
    for (const PlacemarkPoint& s : stops)
        if (!h.placemarks[static_cast<size_t>(s.placemark)].hasLine) ++stopCount;
    std::vector<Waypoint> waypoints;
    waypoints.reserve(stopCount);
    for (const PlacemarkPoint& s : stops) {
        const PlacemarkInfo& pm = h.placemarks[static_cast<size_t>(s.placemark)];
        if (pm.hasLine) continue;
        budget.charge(sizeof(Waypoint));
        QString name = pm.name.isEmpty() ? QStringLiteral("Stop ") + QString::number(waypoints.size() + 1) : pm.name;
        waypoints.push_back(Waypoint{name, s.point, Micros(0)});
    }
    std::vector<PlacemarkPoint>().swap(stops);

    if (joined.size() < 2) {
        parse::throwNoRoute(
            {parse::countLabel(static_cast<long long>(h.placemarks.size()), QStringLiteral("placemark")),
             parse::countLabel(static_cast<long long>(waypoints.size()), QStringLiteral("point")),
             parse::countLabel(h.polygonCount, QStringLiteral("polygon")),
             parse::countLabel(h.groundOverlayCount, QStringLiteral("image overlay"))},
            routeFormatInfo(format).expectedTexts());
    }

    GeoRoute route;
    route.name = h.documentName;
    if (route.name.isEmpty()) {
        const PlacemarkInfo* withLine = nullptr;
        const PlacemarkInfo* withPolygon = nullptr;
        for (const auto& pm : h.placemarks) {
            if (!withLine && pm.hasLine) withLine = &pm;
            if (!withPolygon && pm.hasPolygon) withPolygon = &pm;
        }
        if (withLine) route.name = withLine->name;
        else if (withPolygon) route.name = withPolygon->name;
    }
    if (route.name.isEmpty()) route.name = fallbackName;
    route.format = format;
    route.points = std::move(joined);
    route.waypoints = std::move(waypoints);
    return route;
}

}  // namespace

GeoRoute KmlParser::parse(std::string_view text, const QString& fallbackName, RouteFormat format, parse::XmlPath path) {
    if (path == parse::XmlPath::quickThenGeneral) {
        std::optional<GeoRoute> quick = parseQuickly(text, fallbackName, format);
        if (quick) return std::move(*quick);
    }
    parse::ReadBudget budget = parse::ReadBudget::forText(text.size());
    return read([text](parse::XmlHandler& h) { parse::parseXml(text, QStringLiteral("KML"), h); }, fallbackName, format,
                budget);
}

std::optional<GeoRoute> KmlParser::parseQuickly(std::string_view text, const QString& fallbackName,
                                                RouteFormat format) {
    parse::ReadBudget budget = parse::ReadBudget::forText(text.size());
    KmlHandler h(budget, text.size());
    if (!parse::scanXmlQuickly(text, h)) return std::nullopt;
    return routeOf(h, fallbackName, format, budget);
}

GeoRoute KmlParser::read(const std::function<void(parse::XmlHandler&)>& run, const QString& fallbackName,
                         RouteFormat format, parse::ReadBudget& budget) {
    KmlHandler h(budget);
    run(h);
    return routeOf(h, fallbackName, format, budget);
}

}  // namespace route_core
