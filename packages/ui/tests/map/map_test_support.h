/*
 * Gives map tests a loopback HTTP server together with the style, tiles and images it serves.
 * Setting up a test clears the map caches and points the global map settings at that server, so
 * the map code's requests for style, tile description and tiles end up in answer(). Tests steer
 * the replies through the fixture's public fields, or by overriding answer(), and must do so
 * before the request they want to affect. Tearing down puts the previous settings back.
 */
#pragma once

#include "ui/map/base_map_layer.h"
#include "ui/map/map_network.h"
#include "ui/map/map_settings.h"
#include "ui/map/tile_layer.h"

#include "testing/fake_http_server.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>
#include <protozero/pbf_writer.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace map_test {

using foundation::Json;
using route_core::GeoPoint;

inline GeoPoint pt(double lat, double lng) {
    GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// PNG is lossless, so a test can look for exactly this colour in what is drawn.
inline QByteArray png(QColor color, int size = 256) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A feature for the tile builder: a geometry in tile units and its properties.
struct BuiltFeature {
    int type = 3;  // 1 point, 2 line, 3 polygon
    // One entry per line or polygon ring. Each must hold at least one point, because the encoder
    // reads the first without checking.
    std::vector<std::vector<std::pair<int, int>>> parts;
    std::vector<std::pair<std::string, std::string>> tags;
    std::optional<std::uint64_t> id{};
};

// Encodes a vector tile of the given layers (extent 4096), as tile servers send them.
inline QByteArray buildTile(const std::map<std::string, std::vector<BuiltFeature>>& layers) {
    std::string out;
    protozero::pbf_writer tile(out);
    // The map iterates in name order, so "transportation" is written before "water" whatever order
    // the caller lists them in.
    for (const auto& [name, features] : layers) {
        std::string layerBytes;
        protozero::pbf_writer layer(layerBytes);
        // The field numbers here and below are those of the Mapbox Vector Tile format; this one is
        // the layer's version.
        layer.add_uint32(15, 2);
        layer.add_string(1, name);
        std::vector<std::string> keys, values;
        // Returns the position of a string, adding it if it is new, so repeated keys and values
        // are stored once per layer. Features with class=primary and class=path give one key, two
        // values, and the tag pairs (0, 0) and (0, 1).
        auto indexOf = [](std::vector<std::string>& list, const std::string& s) {
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i] == s) return uint32_t(i);
            }
            list.push_back(s);
            return uint32_t(list.size() - 1);
        };
        for (const auto& f : features) {
            std::string fb;
            protozero::pbf_writer feature(fb);
            std::vector<uint32_t> tags;
            for (const auto& [k, v] : f.tags) {
                tags.push_back(indexOf(keys, k));
                tags.push_back(indexOf(values, v));
            }
            if (f.id) feature.add_uint64(1, *f.id);
            feature.add_packed_uint32(2, tags.begin(), tags.end());
            feature.add_enum(3, f.type);
            std::vector<uint32_t> geometry;
            // Coordinates are written as steps from the previous point. This cursor starts at (0,
            // 0) for each feature and carries over from one part to the next; resetting it per
            // part would shift the later parts.
            int x = 0, y = 0;
            // Zigzag coding keeps small negative steps small: 0, -1, 1, -2 become 0, 1, 2, 3.
            auto zz = [](int v) { return uint32_t((v << 1) ^ (v >> 31)); };
            for (const auto& part : f.parts) {
                // A command packs its repeat count above a three-bit id. MoveTo is id 1, so one
                // move is 9.
                geometry.push_back((1u << 3) | 1u);
                geometry.push_back(zz(part[0].first - x));
                geometry.push_back(zz(part[0].second - y));
                x = part[0].first, y = part[0].second;
                if (part.size() > 1) {
                    // LineTo is id 2 and covers all remaining points. A line from (0, 3072) to
                    // (4096, 3072) becomes 9, 0, 6144, 10, 8192, 0.
                    geometry.push_back(uint32_t(part.size() - 1) << 3 | 2u);
                    for (size_t i = 1; i < part.size(); ++i) {
                        geometry.push_back(zz(part[i].first - x));
                        geometry.push_back(zz(part[i].second - y));
                        x = part[i].first, y = part[i].second;
                    }
                }
                // ClosePath, id 7, gives 15. It takes no coordinates and leaves the cursor where
                // it is.
                if (f.type == 3) geometry.push_back((1u << 3) | 7u);
            }
            feature.add_packed_uint32(4, geometry.begin(), geometry.end());
            layer.add_message(2, fb);
        }
        // Written after the features because encoding them fills both lists. The order must stay
        // as it is, since tags refer to entries by position.
        for (const auto& k : keys) layer.add_string(3, k);
        for (const auto& v : values) {
            std::string vb;
            // Each value is wrapped in a message of its own, here always as a string.
            protozero::pbf_writer value(vb);
            value.add_string(1, v);
            layer.add_message(4, vb);
        }
        layer.add_uint32(5, 4096);
        tile.add_message(3, layerBytes);
    }
    return QByteArray::fromStdString(out);
}

// A small style in the OpenMapTiles schema: background, water, roads and place labels.
inline Json smallStyle(const QString& tileJsonUrl, std::optional<QString> sprite = std::nullopt) {
    Json style = Json::parse(R"json({
      "version": 8,
      "name": "Test",
      "sources": {"openmaptiles": {"type": "vector", "url": ""}, "other": {"type": "raster"}},
      "layers": [
        {"id": "background", "type": "background", "paint": {"background-color": "#f8f4f0"}},
        {"id": "water", "type": "fill", "source": "openmaptiles", "source-layer": "water",
         "paint": {"fill-color": "rgb(0, 0, 255)"}},
        {"id": "road", "type": "line", "source": "openmaptiles", "source-layer": "transportation",
         "filter": ["==", "class", "primary"],
         "layout": {"line-cap": "round"},
         "paint": {"line-color": "#ff0000", "line-width": {"base": 1.2, "stops": [[5, 4], [18, 30]]}}},
        {"id": "hillshade", "type": "raster", "source": "other"},
        {"id": "place", "type": "symbol", "source": "openmaptiles", "source-layer": "place",
         "layout": {"text-field": "{name:latin}", "text-size": 14},
         "paint": {"text-color": "#333", "text-halo-color": "#fff", "text-halo-width": 1}}
      ]})json");
    // Filled in afterwards because the server's port is only known at run time.
    style["sources"]["openmaptiles"]["url"] = tileJsonUrl.toStdString();
    // Without an argument the style has no sprite key at all.
    if (sprite) style["sprite"] = sprite->toStdString();
    return style;
}

// A tile with a water square in its top-left quarter and a primary road across it.
inline QByteArray sampleTile() {
    // Half of 4096 is 2048, so on a tile drawn 256 pixels wide the square covers the first 128
    // pixels each way and the road runs at y = 192.
    BuiltFeature water{3, {{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}, {0, 0}}}, {{"class", "lake"}}};
    BuiltFeature road{2, {{{0, 3072}, {4096, 3072}}}, {{"class", "primary"}}};
    // Fails the small style's filter on class "primary", so its road layer must leave this line
    // out.
    BuiltFeature path{2, {{{0, 3500}, {4096, 3500}}}, {{"class", "path"}}};
    return buildTile({{"water", {water}}, {"transportation", {road, path}}});
}

// Local servers for the style, tile description, tiles and raster tiles; each map test starts
// from an empty style cache.
class MapServerFixture : public ::testing::Test {
public:
    void SetUp() override {
        ui::EnglishMapStyle::resetForTesting();
        ui::resetMapFailuresForTesting();
        ui::TileByteCache::instance().clear();
        // Kept before the settings are changed, so that TearDown can restore them.
        saved_ = ui::MapSettings::current();
        // Drops the trailing slash, as the paths requested from this base begin with one.
        ui::MapSettings::current().styleServiceBase = server.url(QStringLiteral("/")).toString().chopped(1);
        ui::MapSettings::current().rasterTileBase = server.url(QStringLiteral("/raster")).toString();
        // Goes through the virtual answer(), so a derived fixture's replies are used without
        // registering a handler of its own.
        server.setHandler([this](const testing_support::RecordedRequest& r) { return answer(r); });
    }
    void TearDown() override {
        ui::MapSettings::current() = saved_;
        // Drops the style loaded from this test's server, which goes away with the fixture.
        ui::EnglishMapStyle::resetForTesting();
    }

    // Derived fixtures handle their own paths and pass the rest on here; a path nobody knows gets
    // a 404.
    virtual testing_support::FakeReply answer(const testing_support::RecordedRequest& r) {
        using testing_support::FakeReply;
        if (r.path == QStringLiteral("/styles/liberty")) {
            if (styleStatus != 200) return FakeReply::text(styleStatus, "unavailable");
            // Built anew for each request, so a change to `withSprite` counts from the next
            // request on.
            return FakeReply::json(200, QByteArray::fromStdString(style().dump()));
        }
        if (r.path == QStringLiteral("/tiles.json"))
            return FakeReply::json(200, QByteArray::fromStdString(tileJson.dump()));
        // Every tile address gets the same sample tile, whatever its zoom and position.
        if (r.path.startsWith(QStringLiteral("/tiles/"))) {
            FakeReply reply = FakeReply::text(200, sampleTile());
            reply.contentType = "application/x-protobuf";
            return reply;
        }
        if (r.path.startsWith(QStringLiteral("/raster/"))) {
            FakeReply reply = FakeReply::text(200, png(rasterColor));
            reply.contentType = "image/png";
            return reply;
        }
        // Only the sprite index is served; a request for /sprite.png falls through to the 404.
        if (r.path == QStringLiteral("/sprite.json")) {
            if (spriteStatus != 200) return FakeReply::text(spriteStatus, "missing");
            return FakeReply::json(200, R"({"park": {"x": 0, "y": 0, "width": 16, "height": 16, "pixelRatio": 1}})");
        }
        return FakeReply::text(404, "not here");
    }

    Json style() const {
        return smallStyle(
            server.url(QStringLiteral("/tiles.json")).toString(),
            withSprite ? std::optional<QString>(server.url(QStringLiteral("/sprite")).toString()) : std::nullopt);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
    // Counts exact path matches among the requests received, which lets a test tell a cached
    // answer from a repeated fetch.
    int requestsTo(const QString& path) const {
        int n = 0;
        for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
        return n;
    }

    testing_support::FakeHttpServer server;
    testing_support::ScopedErrorSink errors;
    int styleStatus = 200;
    int spriteStatus = 200;
    bool withSprite = false;
    QColor rasterColor = QColor(0, 160, 0);
    Json tileJson = Json::parse(R"({"tiles": [], "maxzoom": 14})");
    ui::MapSettings saved_;

public:
    // The body runs once the members are built, so the server must have its port as soon as it is
    // constructed.
    MapServerFixture() { tileJson["tiles"].push_back(base() + "/tiles/{z}/{x}/{y}.pbf"); }
};

// Shows a widget offscreen at a size and waits until it is laid out.
inline void showAt(QWidget& w, int width = 400, int height = 300) {
    // Sized before it is shown, so the first layout already has the wanted size.
    w.resize(width, height);
    w.show();
    testing_support::waitUntil([&] { return w.isVisible(); });
}

}  // namespace map_test
