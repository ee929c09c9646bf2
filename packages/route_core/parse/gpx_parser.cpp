/*
 * Streams GPX text through an XML event handler and builds one route from what it gathered. A
 * start tag pushes a frame that records where the element's text should go; the end tag delivers
 * that text to the open point or to a name, and files a finished point in its list. Afterwards
 * routeOf picks the line, names the unnamed stops and chooses the route's name. When the quick
 * scan is asked for it runs first, on a copy of the budget, and if it gives up the general parser
 * reads the whole text again with a new handler.
 */
#include "route_core/parse/gpx_parser.h"
#include "route_core/foundation_names.h"

#include "route_core/parse/field_text.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/read_budget.h"
#include "route_core/parse/route_format_table.h"
#include "route_core/parse/route_points.h"
#include "route_core/parse/xml_reader.h"

#include <cstdint>

namespace route_core {
namespace {

using parse::XmlAttribute;

// The values serve as bit positions in Frame::seen, so there must be no more of them than an
// unsigned has bits.
enum class Tag : unsigned char { other, trkpt, rtept, wpt, ele, time, name, extensions, pause, metadata, trk, rte };

// Switching on the length first means that an unknown name costs at most a few comparisons. Names
// are matched in exact case.
Tag tagOf(std::string_view n) {
    switch (n.size()) {
        case 3:
            if (n == "wpt") return Tag::wpt;
            if (n == "ele") return Tag::ele;
            if (n == "trk") return Tag::trk;
            if (n == "rte") return Tag::rte;
            break;
        case 4:
            if (n == "time") return Tag::time;
            if (n == "name") return Tag::name;
            break;
        case 5:
            if (n == "trkpt") return Tag::trkpt;
            if (n == "rtept") return Tag::rtept;
            if (n == "pause") return Tag::pause;
            break;
        case 8:
            if (n == "metadata") return Tag::metadata;
            break;
        case 10:
            if (n == "extensions") return Tag::extensions;
            break;
    }
    return Tag::other;
}

// Where a captured child's text goes when the child closes.
enum class Capture : unsigned char { none, ele, time, pointName, pause, metadataName, rootName, trkName, rteName };

// A point element while it is open: its own attributes and the first of each child it reads.
struct OpenPoint {
    Tag tag = Tag::trkpt;
    std::optional<double> lat, lng, altitude;
    std::optional<DateTime> time;
    QString name;
    bool pauseFound = false;
    long long pauseSeconds = 0;
    // Where in its list the point goes: a point nested inside another one closes first, but the
    // outer one comes first in the file.
    size_t slot = 0;
};

// One per open element. The stack of frames is the only record of the nesting, and its size tells
// how deep the reader is.
struct Frame {
    Tag tag;
    // Children of this element already seen, by tag bit: only the first counts.
    unsigned seen = 0;
    Capture capture = Capture::none;
    // For a point and an extensions element: the open point it belongs to.
    int point = -1;
};

class GpxHandler final : public parse::XmlHandler {
public:
    // Keeps a reference to the budget, which must therefore outlive the handler.
    GpxHandler(size_t pointsHint, parse::ReadBudget& budget) : budget_(budget) { trackPoints.reserve(pointsHint); }

    std::vector<GeoPoint> trackPoints, routePoints;
    std::vector<Waypoint> waypoints;
    QString metadataName, rootName, trkName, rteName;

    void startElement(std::string_view local, const std::vector<XmlAttribute>& attributes) override {
        Tag tag = cachedTag(local);
        Frame frame{tag};
        Frame* parent = frames_.empty() ? nullptr : &frames_.back();
        bool first = false;
        if (parent) {
            unsigned bit = 1u << static_cast<unsigned>(tag);
            // Whether this is the first child of its kind under this parent. Unknown elements all
            // share the bit of Tag::other, which does no harm because their text is not captured.
            first = (parent->seen & bit) == 0;
            parent->seen |= bit;
        }
        // Points are recognised at any depth and under any parent, including inside another point.
        if (tag == Tag::trkpt || tag == Tag::rtept || tag == Tag::wpt) {
            OpenPoint& p = openPoint(tag);
            if (auto v = parse::attribute(attributes, "lat")) p.lat = parse::parseNumber(*v);
            if (auto v = parse::attribute(attributes, "lon")) p.lng = parse::parseNumber(*v);
            // An index rather than a pointer, because a nested point can make points_ grow and
            // move.
            frame.point = static_cast<int>(depth_ - 1);
        } else if (parent) {
            // Besides its result, captureFor may set frame.point, so it has to run before the
            // frame is pushed.
            frame.capture = captureFor(*parent, tag, first, frame);
        }
        frames_.push_back(frame);
        // Opened under the same condition that endElement uses for closing, which keeps captures
        // and frames paired.
        if (frame.capture != Capture::none) captures_.open();
    }

    void text(std::string_view piece) override { captures_.text(piece); }

    void endElement() override {
        Frame frame = frames_.back();
        if (frame.capture != Capture::none) {
            // The text is used before the capture that holds it is closed.
            finishCapture(frame, captures_.top());
            captures_.close();
        }
        frames_.pop_back();
        // Children such as ele also carry a point index, so the tag has to be checked as well.
        // They have closed by now, which means that the point has all its values when it is
        // finished.
        if (frame.point >= 0 && (frame.tag == Tag::trkpt || frame.tag == Tag::rtept || frame.tag == Tag::wpt)) {
            finishPoint();
        }
    }

private:
    // Names arrive interned: a few remembered addresses spare the string compares.
    struct CachedName {
        const char* data = nullptr;
        size_t size = 0;
        Tag tag = Tag::other;
    };
    CachedName cache_[16];

    Tag cachedTag(std::string_view local) {
        // The low address bits vary little between allocations and are shifted out before a slot
        // is chosen. Two names that share a slot merely replace each other, at the cost of another
        // tagOf call.
        size_t slot = (reinterpret_cast<std::uintptr_t>(local.data()) >> 3) % 16;
        CachedName& c = cache_[slot];
        // Comparing the address and length alone is enough only because an interned name keeps its
        // address and its characters during the read.
        if (c.data == local.data() && c.size == local.size()) return c.tag;
        c = CachedName{local.data(), local.size(), tagOf(local)};
        return c.tag;
    }

    parse::ReadBudget& budget_;
    std::vector<Frame> frames_;
    // Open point elements, innermost last, addressed by index: a nested point may move them.
    std::vector<OpenPoint> points_;
    // The number of points open now. Entries of points_ beyond it are kept for reuse and hold old
    // values.
    size_t depth_ = 0;
    parse::TextCaptures captures_;

    // Hands out a reused entry where there is one, so every field must be reset here; a field
    // added to OpenPoint and forgotten here would leak from one point into the next. The reference
    // holds only until the next call.
    OpenPoint& openPoint(Tag tag) {
        if (points_.size() <= depth_) points_.emplace_back();
        OpenPoint& p = points_[depth_++];
        p.tag = tag;
        p.lat.reset();
        p.lng.reset();
        p.altitude.reset();
        p.time.reset();
        p.name.clear();
        p.pauseFound = false;
        p.pauseSeconds = 0;
        // The list's size at opening is the point's place in file order. If waypoint A contains
        // waypoint B, both get slot 0: B closes first and is appended, then A is inserted at 0 and
        // B moves to 1.
        p.slot = tag == Tag::trkpt ? trackPoints.size() : tag == Tag::rtept ? routePoints.size() : waypoints.size();
        return p;
    }

    // What a child's text is for: only the first child of a kind counts, except that every
    // extensions child of a waypoint is searched for its pause.
    Capture captureFor(const Frame& parent, Tag tag, bool first, Frame& frame) {
        switch (parent.tag) {
            case Tag::trkpt:
            case Tag::rtept:
            case Tag::wpt:
                // Tested before the check for first children, since later extensions elements
                // count too. Its own text is not captured; it only passes the point on to a pause
                // inside it.
                if (tag == Tag::extensions && parent.tag == Tag::wpt) {
                    frame.point = parent.point;
                    return Capture::none;
                }
                if (!first) return Capture::none;
                frame.point = parent.point;
                if (tag == Tag::ele) return Capture::ele;
                if (tag == Tag::time) return Capture::time;
                if (tag == Tag::name && parent.tag == Tag::wpt) return Capture::pointName;
                // Undoes the assignment above for children that are not read.
                frame.point = -1;
                return Capture::none;
            case Tag::extensions:
                // The point index is set only for an extensions element directly inside a
                // waypoint, so a pause elsewhere is ignored. Within one such element only the
                // first pause is tried.
                if (first && tag == Tag::pause && parent.point >= 0 && !points_[parent.point].pauseFound) {
                    frame.point = parent.point;
                    return Capture::pause;
                }
                return Capture::none;
            case Tag::metadata:
                if (!first) return Capture::none;
                // The new element's frame is not pushed yet: a size of 2 means that just the root
                // and this metadata are open, so metadata deeper in the file gives no name.
                if (tag == Tag::name && frames_.size() == 2 && metadataName.isEmpty()) return Capture::metadataName;
                return Capture::none;
            case Tag::trk:
                if (!first) return Capture::none;
                // A track with a missing or blank name leaves this empty, and a later track may
                // still supply it.
                if (tag == Tag::name && trkName.isEmpty()) return Capture::trkName;
                return Capture::none;
            case Tag::rte:
                if (!first) return Capture::none;
                if (tag == Tag::name && rteName.isEmpty()) return Capture::rteName;
                return Capture::none;
            default:
                // A size of 1 means that the parent is the root, whatever the root is called.
                if (first && tag == Tag::name && frames_.size() == 1) return Capture::rootName;
                return Capture::none;
        }
    }

    void finishCapture(const Frame& f, std::string_view text) {
        switch (f.capture) {
            // An unreadable first elevation leaves the altitude unset; a second ele in the same
            // point is not tried.
            case Capture::ele: points_[f.point].altitude = parse::parseNumber(text); break;
            case Capture::time: points_[f.point].time = parse::parseTime(text); break;
            case Capture::pointName: points_[f.point].name = parse::trimmedText(text); break;
            case Capture::pause: {
                OpenPoint& p = points_[f.point];
                auto seconds = parse::parseWholeSeconds(text);
                // A zero, negative or unreadable pause does not count as found, so a later
                // extensions element of the same waypoint can still give one.
                if (seconds && *seconds > 0) {
                    p.pauseFound = true;
                    p.pauseSeconds = *seconds;
                }
                break;
            }
            case Capture::metadataName: setName(metadataName, text); break;
            case Capture::rootName: setName(rootName, text); break;
            case Capture::trkName: setName(trkName, text); break;
            case Capture::rteName: setName(rteName, text); break;
            case Capture::none: break;
        }
    }

    void setName(QString& into, std::string_view text) {
        into = parse::trimmedText(text);
        // A QString holds two bytes for each UTF-16 unit.
        budget_.charge(into.size() * 2);
    }

    void finishPoint() {
        // Lowering depth_ frees the entry for reuse, but its contents stay intact until the next
        // openPoint, so the reference is good for the rest of this method.
        OpenPoint& p = points_[--depth_];
        auto point = parse::pointOrNull(p.lat, p.lng, p.altitude, p.time);
        // A dropped point fills no slot, so the points after it close up and stop numbers have no
        // gaps.
        if (!point) return;
        budget_.charge(sizeof(GeoPoint));
        switch (p.tag) {
            case Tag::trkpt: place(trackPoints, p.slot, std::move(*point)); break;
            case Tag::rtept: place(routePoints, p.slot, std::move(*point)); break;
            default: {
                // An unnamed stop is named by its place in the list once every stop is read.
                QString name = std::move(p.name);
                // The name that routeOf will give is paid for now, since nothing is charged after
                // the read: for slot 0 it is "Stop 1", 6 units and so 12 bytes.
                const qsizetype nameSize =
                    name.isEmpty() ? (QStringLiteral("Stop ") + QString::number(p.slot + 1)).size() : name.size();
                budget_.charge(static_cast<std::int64_t>(sizeof(Waypoint)) + nameSize * 2);
                // The product cannot overflow, because parseWholeSeconds refuses values above the
                // largest long long divided by 1000000.
                place(waypoints, p.slot, Waypoint{name, *point, Micros(p.pauseSeconds * 1'000'000)});
                break;
            }
        }
    }

    template <class T>
    static void place(std::vector<T>& list, size_t slot, T value) {
        // The usual case: nothing was added to the list since the point opened, so it goes at the
        // end. Only nesting leads to the insertion, which has to shift the later elements.
        if (slot >= list.size()) {
            list.push_back(std::move(value));
        } else {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(slot), std::move(value));
        }
    }
};

}  // namespace

GeoRoute GpxParser::parse(std::string_view text, const QString& fallbackName) {
    parse::ReadBudget budget = parse::ReadBudget::forText(text.size());
    return parse(text, fallbackName, budget);
}

namespace {

// Most track points take more than 64 bytes of text: a big track's list then grows at most once,
// instead of holding one and a half times itself while it doubles.
size_t pointsHint(std::string_view text) { return text.size() > (1 << 20) ? text.size() / 64 : 0; }

// Moves the lists out of the handler, so it can be called only once for each handler.
GeoRoute routeOf(GpxHandler& h, const QString& fallbackName) {
    // A track of at least two points wins over any route. With a single track point the route
    // points are used and that track point is left out.
    bool useTrack = h.trackPoints.size() >= 2;
    std::vector<GeoPoint>& line = useTrack ? h.trackPoints : h.routePoints;
    if (line.size() < 2) {
        parse::throwNoRoute(
            {parse::countLabel(static_cast<long long>(h.trackPoints.size()), QStringLiteral("track point")),
             parse::countLabel(static_cast<long long>(h.routePoints.size()), QStringLiteral("route point")),
             parse::countLabel(static_cast<long long>(h.waypoints.size()), QStringLiteral("waypoint"))},
            routeFormatInfo(RouteFormat::gpx).expectedTexts());
    }
    parse::mergeDuplicates(line);
    // Runs after reading because a nested waypoint can still shift positions. The number is the
    // place among all stops, named or not.
    for (size_t i = 0; i < h.waypoints.size(); ++i) {
        if (h.waypoints[i].name.isEmpty()) h.waypoints[i].name = QStringLiteral("Stop ") + QString::number(i + 1);
    }

    GeoRoute route;
    // The first name that is not empty wins, in this order. It does not depend on which line was
    // chosen: a track's name can end up on a line of route points.
    for (const QString* n : {&h.metadataName, &h.rootName, &h.trkName, &h.rteName}) {
        if (!n->isEmpty()) {
            route.name = *n;
            break;
        }
    }
    if (route.name.isEmpty()) route.name = fallbackName;
    route.format = RouteFormat::gpx;
    route.points = std::move(line);
    route.waypoints = std::move(h.waypoints);
    return route;
}

}  // namespace

GeoRoute GpxParser::parse(std::string_view text, const QString& fallbackName, parse::ReadBudget& budget,
                          parse::XmlPath path) {
    if (path == parse::XmlPath::quickThenGeneral) {
        std::optional<GeoRoute> quick = parseQuickly(text, fallbackName, budget);
        // A finished quick read is final. An exception from it is not caught here, so it does not
        // lead to the general read.
        if (quick) return std::move(*quick);
    }
    GpxHandler h(pointsHint(text), budget);
    parse::parseXml(text, QStringLiteral("GPX"), h);
    return routeOf(h, fallbackName);
}

std::optional<GeoRoute> GpxParser::parseQuickly(std::string_view text, const QString& fallbackName,
                                                parse::ReadBudget& budget) {
    // What the quick read keeps counts only if it finishes; else the general read starts afresh.
    parse::ReadBudget trial = budget;
    std::optional<GeoRoute> route;
    {
        // Charges go to the trial budget. The handler lives only in this block, so its leftover
        // storage is released before the result is returned.
        GpxHandler h(pointsHint(text), trial);
        if (!parse::scanXmlQuickly(text, h)) return std::nullopt;
        route = routeOf(h, fallbackName);
    }
    // Reached only on success. Giving up or throwing leaves the caller's budget as it was, so the
    // same text is not charged twice.
    budget = trial;
    return route;
}

}  // namespace route_core
