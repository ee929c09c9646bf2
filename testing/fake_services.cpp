/*
 * Builds the JSON bodies that routing and geocoding services send, so tests can serve them from a
 * fake server. Each function turns plain values into bytes and keeps no state between calls.
 * Points come in as latitude, longitude; the coordinate arrays carry longitude first, while
 * encoded polylines keep latitude first. Fields that do not depend on the arguments are filled
 * with fixed values to give the answer its usual shape.
 */
#include "testing/fake_services.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace testing_support {
namespace {

using Json = nlohmann::ordered_json;

// The ordered Json type writes keys in the order they were added. Text outside ASCII goes out as
// plain UTF-8, not as escapes.
QByteArray bytes(const Json& json) { return QByteArray::fromStdString(json.dump()); }

std::string text(const QString& s) { return s.toStdString(); }

Json lngLatList(const std::vector<LatLng>& line) {
    Json coordinates = Json::array();
    // The pair is swapped here, since GeoJSON positions are longitude first.
    for (const auto& [lat, lng] : line) coordinates.push_back({lng, lat});
    return coordinates;
}

// Appends one signed number in the encoded polyline format. Shifting left by one and inverting
// negatives puts the sign in the lowest bit; then groups of 5 bits follow, lowest first, with 0x20
// marking that more come and 63 added to make them printable. So 1 becomes 2 and "A", -1 becomes 1
// and "@", and 16 becomes 32 and the two characters "_@".
void encodeValue(std::int64_t value, QString& out) {
    std::uint64_t v = value < 0 ? ~(static_cast<std::uint64_t>(value) << 1) : (static_cast<std::uint64_t>(value) << 1);
    while (v >= 0x20) {
        out += QChar(static_cast<char16_t>((0x20 | (v & 0x1f)) + 63));
        v >>= 5;
    }
    out += QChar(static_cast<char16_t>(v + 63));
}

}  // namespace

QString encodePolyline(const std::vector<LatLng>& points) {
    QString out;
    std::int64_t lastLat = 0, lastLng = 0;
    for (const auto& [lat, lng] : points) {
        // Differences are taken between rounded values, so rounding errors do not add up along the
        // line. The points (0.00001, 0.00002) and (0.00003, 0.00002) give the steps 1, 2, 2, 0 and
        // the text "ACC?".
        const std::int64_t la = std::llround(lat * 1e5), ln = std::llround(lng * 1e5);
        encodeValue(la - lastLat, out);
        encodeValue(ln - lastLng, out);
        lastLat = la;
        lastLng = ln;
    }
    return out;
}

QByteArray osrmRoute(const std::vector<LatLng>& line, double distance, double duration) {
    Json waypoints = Json::array();
    // Only the two ends become waypoints, and a line of one point gives that point twice. An empty
    // line leaves the list empty, as front() and back() need a point, yet the answer still says
    // "Ok" and has a route.
    if (!line.empty()) {
        waypoints.push_back({{"hint", "abc"},
                             {"distance", 1.2},
                             {"name", "Main Street"},
                             {"location", {line.front().second, line.front().first}}});
        waypoints.push_back(
            {{"hint", "def"}, {"distance", 0.8}, {"name", ""}, {"location", {line.back().second, line.back().first}}});
    }
    // One leg carries the full distance and duration, however many points the line has.
    // Json::array makes the lists explicit, because bare braces around key and value pairs would
    // be read as an object.
    Json route = {{"geometry", {{"coordinates", lngLatList(line)}, {"type", "LineString"}}},
                  {"legs", Json::array({{{"steps", Json::array()},
                                         {"summary", ""},
                                         {"weight", duration},
                                         {"duration", duration},
                                         {"distance", distance}}})},
                  {"weight_name", "routability"},
                  {"weight", duration},
                  {"duration", duration},
                  {"distance", distance}};
    return bytes({{"code", "Ok"}, {"routes", Json::array({route})}, {"waypoints", waypoints}});
}

QByteArray osrmError(const QString& code, const QString& message) {
    return bytes({{"code", text(code)}, {"message", text(message)}});
}

// The time is in milliseconds here, unlike the seconds of an OSRM duration. The points are sent as
// plain coordinates, which "points_encoded" false tells the reader. The weight is derived from the
// distance: 1000 gives 100.
QByteArray graphHopperRoute(const std::vector<LatLng>& line, double distance, double timeMillis) {
    Json path = {{"distance", distance},
                 {"weight", distance / 10},
                 {"time", timeMillis},
                 {"transfers", 0},
                 {"points_encoded", false},
                 {"bbox", Json::array({0, 0, 0, 0})},
                 {"points", {{"type", "LineString"}, {"coordinates", lngLatList(line)}}},
                 {"legs", Json::array()},
                 {"details", Json::object()},
                 {"ascend", 0},
                 {"descend", 0},
                 {"snapped_waypoints", {{"type", "LineString"}, {"coordinates", lngLatList(line)}}}};
    return bytes({{"hints", {{"visited_nodes.sum", 58}, {"visited_nodes.average", 58.0}}},
                  {"info", {{"copyrights", Json::array({"GraphHopper", "OpenStreetMap contributors"})}, {"took", 2}}},
                  {"paths", Json::array({path})}});
}

QByteArray graphHopperError(const QString& message) {
    // The message appears at the top and again in a list under "hints"; in a successful answer
    // "hints" is an object instead.
    return bytes({{"message", text(message)}, {"hints", Json::array({{{"message", text(message)}}})}});
}

QByteArray neshanRoute(const std::vector<NeshanLeg>& legs) {
    Json legList = Json::array();
    std::vector<LatLng> all;
    for (const NeshanLeg& leg : legs) {
        Json steps = Json::array();
        for (const auto& step : leg.steps) {
            all.insert(all.end(), step.begin(), step.end());
            // Each step gets an equal share of its leg: a distance of 900 over 3 steps gives 300
            // each. The "text" labels are fixed and do not follow the numbers.
            Json s = {
                {"name", "خیابان آزادی"},
                {"instruction", "در جهت شرق در خیابان آزادی قرار بگیرید"},
                {"bearing_after", 90},
                {"type", "depart"},
                {"distance", {{"value", leg.distance / std::max<size_t>(1, leg.steps.size())}, {"text", "۵۰۰ متر"}}},
                {"duration", {{"value", leg.duration / std::max<size_t>(1, leg.steps.size())}, {"text", "۱ دقیقه"}}},
                {"polyline", text(encodePolyline(step))}};
            // A step without points has an empty polyline and no start_location, since there is no
            // first point to read.
            if (!step.empty()) s["start_location"] = {step.front().second, step.front().first};
            steps.push_back(s);
        }
        legList.push_back({{"summary", "آزادی - انقلاب"},
                           {"distance", {{"value", leg.distance}, {"text", "۳ کیلومتر"}}},
                           {"duration", {{"value", leg.duration}, {"text", "۷ دقیقه"}}},
                           {"steps", steps}});
    }
    Json route = {{"overview_polyline", {{"points", text(encodePolyline(all))}}}, {"legs", legList}};
    return bytes({{"routes", Json::array({route})}});
}

QByteArray neshanError(int code, const QString& message) {
    return bytes({{"status", "ERROR"}, {"code", code}, {"message", text(message)}});
}

QByteArray nominatimResults(const std::vector<NominatimPlace>& places) {
    Json list = Json::array();
    long id = 1000;
    for (const NominatimPlace& p : places) {
        char lat[32], lon[32];
        // Coordinates are sent as strings with seven decimals, as Nominatim does, so a reader has
        // to convert them: 35.7 becomes "35.7000000".
        std::snprintf(lat, sizeof lat, "%.7f", p.lat);
        std::snprintf(lon, sizeof lon, "%.7f", p.lng);
        // Results keep the order of the input, and place_id counts up from 1000. The bounding box
        // is shrunk to the point itself. No places give an empty list, which is how a search
        // without hits looks.
        list.push_back({{"place_id", id++},
                        {"licence", "Data © OpenStreetMap contributors, ODbL 1.0. http://osm.org/copyright"},
                        {"osm_type", "node"},
                        {"osm_id", id * 7},
                        {"lat", lat},
                        {"lon", lon},
                        {"category", "place"},
                        {"type", "city"},
                        {"place_rank", 16},
                        {"importance", 0.62},
                        {"addresstype", "city"},
                        {"name", text(p.name)},
                        {"display_name", text(p.displayName)},
                        {"boundingbox", Json::array({lat, lat, lon, lon})}});
    }
    return bytes(list);
}

QByteArray photonFeatures(const std::vector<PhotonPlace>& places) {
    Json features = Json::array();
    long id = 5000;
    for (const PhotonPlace& p : places) {
        Json props = {{"osm_type", "N"},     {"osm_id", id++}, {"osm_key", "place"},
                      {"osm_value", "city"}, {"type", "city"}, {"countrycode", "IR"}};
        // An empty field is left out instead of being sent as an empty string, so tests can check
        // how a reader copes with a missing name or street.
        if (!p.name.isEmpty()) props["name"] = text(p.name);
        if (!p.street.isEmpty()) props["street"] = text(p.street);
        if (!p.housenumber.isEmpty()) props["housenumber"] = text(p.housenumber);
        if (!p.city.isEmpty()) props["city"] = text(p.city);
        if (!p.state.isEmpty()) props["state"] = text(p.state);
        if (!p.country.isEmpty()) props["country"] = text(p.country);
        // Here the coordinates are numbers, longitude first. Without places the answer is still a
        // FeatureCollection, with an empty "features" list.
        features.push_back({{"geometry", {{"coordinates", {p.lng, p.lat}}, {"type", "Point"}}},
                            {"type", "Feature"},
                            {"properties", props}});
    }
    return bytes({{"features", features}, {"type", "FeatureCollection"}});
}

}  // namespace testing_support
