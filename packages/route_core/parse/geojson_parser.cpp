/*
 * Reads GeoJSON into one route. The text becomes a JSON tree, a collector walks it and gathers
 * lines, polygon outlines and stops, and the gathered lines are then joined into the route's
 * points. Outlines are used only when the lines yield fewer than two points. Positions that cannot
 * be read are skipped, while text that is not a JSON object, or holds no usable line, ends in an
 * exception.
 */
#include "route_core/parse/geojson_parser.h"
#include "route_core/foundation_names.h"

#include "foundation/core/json.h"
#include "route_core/parse/json_text.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/route_format_table.h"
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/route_points.h"

namespace route_core {
namespace {

using Json = nlohmann::ordered_json;

// Gives a pointer into the tree, so it is valid only while the tree lives. A value that is not an
// object has no members and gives null too.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A member that should be a list and is not counts as an empty list.
const Json& listMember(const Json& object, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json empty = Json::array();
    const Json* m = member(object, key);
    return m && m->is_array() ? *m : empty;
}

std::optional<double> numberOf(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

// GeoJSON puts longitude first, so the indexes are swapped here: [13.4, 52.5, 34] becomes latitude
// 52.5, longitude 13.4, altitude 34. A third value that is not a number only loses the altitude,
// not the point.
std::optional<GeoPoint> positionOf(const Json& v) {
    if (!v.is_array() || v.size() < 2) return std::nullopt;
    return parse::pointOrNull(numberOf(v[1]), numberOf(v[0]), v.size() > 2 ? numberOf(v[2]) : std::nullopt);
}

// May return fewer points than the list has items, or none; callers must check for an empty line.
std::vector<GeoPoint> lineOf(const Json& v) {
    std::vector<GeoPoint> line;
    if (!v.is_array()) return line;
    line.reserve(v.size());
    for (const auto& item : v)
        if (auto p = positionOf(item)) line.push_back(*p);
    return line;
}

// The trimmed "name" of the properties object (or of the object itself when it has none).
std::optional<QString> stringProp(const Json& object) {
    const Json* props = member(object, "properties");
    // The object's own "name" is consulted only when "properties" is missing or not an object. A
    // properties object without a name does not fall back to it.
    const Json& from = props && props->is_object() ? *props : object;
    const Json* name = member(from, "name");
    if (!name || !name->is_string()) return std::nullopt;
    QString text = QString::fromStdString(name->get_ref<const std::string&>()).trimmed();
    // A blank name counts as no name, so the caller can go on to its next choice.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Walks the objects in document order with an explicit stack, so that deeply nested
// collections cannot exhaust the call stack.
class Collector {
public:
    std::vector<std::vector<GeoPoint>> lines, outlines;
    std::vector<Waypoint> waypoints;
    long long polygonCount = 0;
    std::optional<QString> lineName, outlineName;

    void walk(const Json& top) {
        // Pairs an object still to be visited with the name it inherits from its feature. The
        // pointers lead into the tree, which must stay unchanged during the walk.
        std::vector<std::pair<const Json*, std::optional<QString>>> stack;
        stack.emplace_back(&top, std::nullopt);
        while (!stack.empty()) {
            // The entry is taken out before the visit, because visit pushes onto the same stack
            // and may move its storage.
            auto [object, name] = std::move(stack.back());
            stack.pop_back();
            visit(*object, name, stack);
        }
    }

private:
    using Stack = std::vector<std::pair<const Json*, std::optional<QString>>>;

    static void pushObjects(const Json& list, const std::optional<QString>& name, Stack& stack) {
        // Pushed last to first, so that the first item is on top and the document order holds.
        // Items that are not objects are dropped.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->is_object()) stack.emplace_back(&*it, name);
    }

    void visit(const Json& object, const std::optional<QString>& name, Stack& stack) {
        const Json* typeValue = member(object, "type");
        if (!typeValue || !typeValue->is_string()) return;
        const std::string& type = typeValue->get_ref<const std::string&>();
        if (type == "FeatureCollection") {
            // Features start without a name; each one supplies its own for its geometry.
            pushObjects(listMember(object, "features"), std::nullopt, stack);
        } else if (type == "Feature") {
            const Json* geometry = member(object, "geometry");
            // A feature with a null geometry adds nothing, not even its name.
            if (geometry && geometry->is_object()) stack.emplace_back(geometry, stringProp(object));
        } else if (type == "GeometryCollection") {
            // The parts of a collection share the name of the feature around it.
            pushObjects(listMember(object, "geometries"), name, stack);
        } else if (type == "LineString") {
            addLine(lineOf(listMember(object, "coordinates")), name);
        } else if (type == "MultiLineString") {
            for (const auto& member : listMember(object, "coordinates")) addLine(lineOf(member), name);
        } else if (type == "Point") {
            addPoint(listMember(object, "coordinates"), name);
        } else if (type == "MultiPoint") {
            for (const auto& member : listMember(object, "coordinates")) addPoint(member, name);
        } else if (type == "Polygon") {
            addPolygon(listMember(object, "coordinates"), name);
        } else if (type == "MultiPolygon") {
            for (const auto& member : listMember(object, "coordinates")) addPolygon(member, name);
        }
    }

    void addLine(std::vector<GeoPoint> line, const std::optional<QString>& name) {
        if (line.empty()) return;
        lines.push_back(std::move(line));
        // The first line that has a name decides, even when nameless lines came before it.
        if (!lineName && name) lineName = name;
    }

    void addPoint(const Json& position, const std::optional<QString>& name) {
        auto p = positionOf(position);
        if (!p) return;
        // The number counts the named stops as well: an unnamed point after two named ones becomes
        // "Stop 3". Points that could not be read use up no number.
        QString n = name ? *name : QStringLiteral("Stop ") + QString::number(waypoints.size() + 1);
        waypoints.push_back(Waypoint{n, *p, Micros(0)});
    }

    void addPolygon(const Json& rings, const std::optional<QString>& name) {
        // Counted before the checks, so that the message about a missing route also reports
        // polygons whose outline was unusable.
        ++polygonCount;
        if (!rings.is_array() || rings.empty()) return;
        // The first ring is the outer boundary; later rings are holes and play no part in a route.
        std::vector<GeoPoint> outer = lineOf(rings[0]);
        if (outer.empty()) return;
        outlines.push_back(std::move(outer));
        if (!outlineName && name) outlineName = name;
    }
};

[[noreturn]] void notGeoJson(QStringList found, QStringList expected) {
    throw RouteParseException(QStringLiteral("This file is not valid GeoJSON"), std::move(found), std::move(expected));
}

}  // namespace

GeoRoute GeoJsonParser::parse(std::string_view text, const QString& fallbackName) {
    // For callers without a budget of their own: one is sized from the length of the text.
    parse::ReadBudget budget = parse::ReadBudget::forText(text.size());
    return parse(text, fallbackName, budget);
}

GeoRoute GeoJsonParser::parse(std::string_view text, const QString& fallbackName, parse::ReadBudget& budget) {
    Json json;
    try {
        json = parse::readJsonText(text, budget);
    } catch (const parse::JsonTextError& e) {
        notGeoJson({QStringLiteral("JSON error: ") + QString::fromUtf8(e.what())}, {});
    }
    if (!json.is_object())
        notGeoJson({QStringLiteral("JSON that is not an object")},
                   {QStringLiteral("FeatureCollection"), QStringLiteral("Feature"), QStringLiteral("geometry")});

    Collector c;
    c.walk(json);

    std::optional<QString> name = c.lineName;
    std::vector<GeoPoint> joined = parse::joinLines(std::move(c.lines));
    // The name changes along with the geometry, so a stray one-point line cannot give its name to
    // a polygon's outline.
    if (joined.size() < 2) {
        joined = parse::joinLines(std::move(c.outlines));
        name = c.outlineName;
    }
    if (joined.size() < 2) {
        parse::throwNoRoute({parse::countLabel(static_cast<long long>(c.waypoints.size()), QStringLiteral("point")),
                             parse::countLabel(c.polygonCount, QStringLiteral("polygon"))},
                            routeFormatInfo(RouteFormat::geojson).expectedTexts());
    }

    GeoRoute route;
    // Order of choice: the name found with the geometry that was used, then the top object's own
    // name, then the fallback. The second step serves a bare geometry, which inherits no name
    // during the walk.
    route.name = name ? *name : stringProp(json).value_or(fallbackName);
    route.format = RouteFormat::geojson;
    route.points = std::move(joined);
    route.waypoints = std::move(c.waypoints);
    return route;
}

}  // namespace route_core
