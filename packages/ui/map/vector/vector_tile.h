#pragma once

#include "ui/map/vector/style_expression.h"

#include <QByteArray>
#include <QPointF>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::vt {

enum class GeomType { unknown = 0, point = 1, linestring = 2, polygon = 3 };

struct TileFeature {
    std::optional<std::uint64_t> id;
    GeomType type = GeomType::unknown;
    std::vector<std::uint32_t> tags;      // key and value indices in pairs
    std::vector<std::uint32_t> geometry;  // command integers as stored
};

struct TileLayer {
    std::string name;
    std::uint32_t version = 1;
    std::uint32_t extent = 4096;
    std::vector<std::string> keys;
    std::vector<StyleValue> values;
    std::vector<TileFeature> features;

    // Points in tile units: one list per point, line or ring. Throws FormatException for a
    // command stream that runs past its parameters or holds an unknown command.
    std::vector<std::vector<QPointF>> decodeGeometry(const TileFeature& feature) const;
};

// A decoded Mapbox Vector Tile (protobuf). Bytes that start as gzip are unpacked first.
struct VectorTile {
    std::vector<TileLayer> layers;
    const TileLayer* layer(std::string_view name) const;

    // Throws FormatException for bytes that are no valid tile (a field of the wrong wire type
    // included), and nothing else: any bytes may be handed to it.
    static VectorTile decode(const QByteArray& bytes);
    static VectorTile decode(std::string_view bytes);
};

// A feature of a layer as style expressions see it.
class TileFeatureView : public FeatureView {
public:
    TileFeatureView(const TileLayer& layer, const TileFeature& feature) : layer_(layer), feature_(feature) {}
    std::optional<StyleValue> property(std::string_view key) const override;
    int geometryType() const override { return int(feature_.type); }
    std::optional<StyleValue> id() const override;

private:
    const TileLayer& layer_;
    const TileFeature& feature_;
};

// Bytes unpacked from gzip; the input itself when it is not gzip. Throws FormatException.
QByteArray gunzipIfNeeded(const QByteArray& bytes);

}  // namespace ui::vt
