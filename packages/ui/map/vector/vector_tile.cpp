/*
 * Turns the bytes of a vector tile into layers, features and style values, and answers lookups on
 * the result. decode() unpacks gzip first, then the reader functions descend from layer to feature
 * and value, skipping fields they do not know. Tags and geometry stay raw integers until
 * property() or decodeGeometry() interprets them, so a broken geometry shows when its feature is
 * used and not at decoding. Malformed bytes surface as FormatException.
 */
#include "ui/map/vector/vector_tile.h"

#include "foundation/core/errors.h"

#include <protozero/pbf_reader.hpp>
#include <zlib.h>

namespace ui::vt {

namespace {

using foundation::FormatException;

using protozero::pbf_wire_type;

// protozero trusts the caller on wire types: a field of another type is a malformed tile.
void expect(const protozero::pbf_reader& field, pbf_wire_type type, const char* what) {
    // Must run before the matching get call, which takes the type for granted.
    if (field.wire_type() != type) {
        throw FormatException(QStringLiteral("Vector tile: %1 (field %2) has wire type %3")
                                  .arg(QLatin1String(what))
                                  .arg(field.tag())
                                  .arg(int(field.wire_type())));
    }
}

// Folds the numeric kinds into double, so style expressions meet a single number type. If a
// message holds several values the last one wins; an empty message gives a default StyleValue.
StyleValue readValue(protozero::pbf_reader value) {
    StyleValue out;
    while (value.next()) {
        switch (value.tag()) {
            case 1:
                // The comma operator finishes the check before the read on its right begins; the
                // other cases rely on the same order.
                expect(value, pbf_wire_type::length_delimited, "string value"), out = StyleValue(value.get_string());
                break;
            case 2:
                expect(value, pbf_wire_type::fixed32, "float value"), out = StyleValue(double(value.get_float()));
                break;
            case 3: expect(value, pbf_wire_type::fixed64, "double value"), out = StyleValue(value.get_double()); break;
            case 4:
                // A double holds integers exactly up to 2^53: 9007199254740993 would come out as
                // 9007199254740992.
                expect(value, pbf_wire_type::varint, "int value"), out = StyleValue(double(value.get_int64()));
                break;
            case 5:
                expect(value, pbf_wire_type::varint, "uint value"), out = StyleValue(double(value.get_uint64()));
                break;
            case 6:
                expect(value, pbf_wire_type::varint, "sint value"), out = StyleValue(double(value.get_sint64()));
                break;
            // Any varint: protozero's own bool reader wants a one-byte one.
            case 7:
                expect(value, pbf_wire_type::varint, "bool value"), out = StyleValue(value.get_uint64() != 0);
                break;
            default: value.skip();
        }
    }
    return out;
}

// Copies tags and geometry as stored, without checking them: the keys and values that tags point
// to may come later in the layer.
TileFeature readFeature(protozero::pbf_reader feature) {
    TileFeature out;
    while (feature.next()) {
        switch (feature.tag()) {
            case 1: expect(feature, pbf_wire_type::varint, "feature id"), out.id = feature.get_uint64(); break;
            case 2: {
                expect(feature, pbf_wire_type::length_delimited, "feature tags");
                auto range = feature.get_packed_uint32();
                // assign() replaces, so if the field is repeated the last run counts.
                out.tags.assign(range.begin(), range.end());
                break;
            }
            case 3: {
                expect(feature, pbf_wire_type::varint, "feature type");
                const auto t = feature.get_uint64();
                // Compared as 64 bits before the cast, so a huge number cannot wrap round to a
                // valid type.
                out.type = (t >= 1 && t <= 3) ? GeomType(t) : GeomType::unknown;
                break;
            }
            case 4: {
                expect(feature, pbf_wire_type::length_delimited, "feature geometry");
                auto range = feature.get_packed_uint32();
                out.geometry.assign(range.begin(), range.end());
                break;
            }
            default: feature.skip();
        }
    }
    return out;
}

// Fields may come in any order, and those left out keep the defaults of TileLayer. Nested readers
// only view the tile's bytes, while what they yield is copied into the layer.
TileLayer readLayer(protozero::pbf_reader layer) {
    TileLayer out;
    while (layer.next()) {
        switch (layer.tag()) {
            case 15: expect(layer, pbf_wire_type::varint, "layer version"), out.version = layer.get_uint32(); break;
            case 1: expect(layer, pbf_wire_type::length_delimited, "layer name"), out.name = layer.get_string(); break;
            case 2:
                expect(layer, pbf_wire_type::length_delimited, "feature"),
                    out.features.push_back(readFeature(layer.get_message()));
                break;
            case 3:
                expect(layer, pbf_wire_type::length_delimited, "key"), out.keys.push_back(layer.get_string());
                break;
            case 4:
                expect(layer, pbf_wire_type::length_delimited, "value"),
                    out.values.push_back(readValue(layer.get_message()));
                break;
            case 5: expect(layer, pbf_wire_type::varint, "layer extent"), out.extent = layer.get_uint32(); break;
            default: layer.skip();
        }
    }
    // A missing extent stays 4096, so this catches only a 0 written in the tile.
    if (out.extent == 0) throw FormatException(QStringLiteral("Vector tile layer with extent 0"));
    return out;
}

}  // namespace

// Looks at the two gzip magic bytes only; input shorter than that is passed through as it is.
QByteArray gunzipIfNeeded(const QByteArray& bytes) {
    if (bytes.size() < 2 || uchar(bytes[0]) != 0x1f || uchar(bytes[1]) != 0x8b) return bytes;
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw FormatException(QStringLiteral("gzip: cannot start"));
    // next_in may be declared non-const, but inflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    char buffer[16384];
    constexpr qsizetype limit = 64 * 1024 * 1024;  // no tile is this large; a bomb is
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            // The stream holds memory of its own, so each way out of the loop has to end it.
            inflateEnd(&stream);
            throw FormatException(QStringLiteral("gzip: damaged data"));
        }
        // avail_out is the room left over: with 384 of 16384 bytes unused, 16000 are appended.
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Tested after each buffer, so the output passes the limit by less than one buffer before
        // this throws.
        if (out.size() > limit) {
            inflateEnd(&stream);
            throw FormatException(QStringLiteral("gzip: unpacked tile too large"));
        }
        // Input used up with room left in the buffer means that nothing more can come. With a full
        // buffer zlib may still hold output, so the loop goes round again.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            throw FormatException(QStringLiteral("gzip: data cut short"));
        }
    }
    inflateEnd(&stream);
    return out;
}

VectorTile VectorTile::decode(std::string_view raw) {
    // Wraps the caller's bytes without copying; they need to live only until this call returns.
    return decode(QByteArray::fromRawData(raw.data(), qsizetype(raw.size())));
}

VectorTile VectorTile::decode(const QByteArray& raw) {
    // Has to outlive the reader, which points into it.
    const QByteArray bytes = gunzipIfNeeded(raw);
    VectorTile tile;
    try {
        protozero::pbf_reader reader(bytes.constData(), size_t(bytes.size()));
        while (reader.next()) {
            // Field 3 holds the layers. Empty input never enters the loop and gives a tile without
            // layers.
            if (reader.tag() == 3) {
                expect(reader, pbf_wire_type::length_delimited, "layer");
                tile.layers.push_back(readLayer(reader.get_message()));
            } else {
                reader.skip();
            }
        }
    } catch (const protozero::exception& e) {
        // Truncated or garbled protobuf is reported by protozero's own exceptions, turned here
        // into the one type callers expect.
        throw FormatException(QStringLiteral("Not a vector tile: %1").arg(QString::fromUtf8(e.what())));
    }
    return tile;
}

// The first of several layers with the same name is found. The pointer leads into `layers`, so it
// lasts only as long as the tile and that vector stay unchanged.
const TileLayer* VectorTile::layer(std::string_view name) const {
    for (const auto& l : layers) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

// Replays the command stream with a moving cursor. For a line, 9 4 3 10 6 0 reads as MoveTo by (2,
// -2), then LineTo by (3, 0), giving one part with (2, -2) and (5, -2).
std::vector<std::vector<QPointF>> TileLayer::decodeGeometry(const TileFeature& feature) const {
    std::vector<std::vector<QPointF>> parts;
    const auto& g = feature.geometry;
    size_t i = 0;
    // Parameters are steps from the previous point, so the cursor runs on across commands and
    // parts. 64 bits leave room for summing many 32-bit steps.
    std::int64_t x = 0, y = 0;
    // Zigzag puts the sign in the lowest bit: 0, 1, 2, 3 stand for 0, -1, 1, -2.
    auto zigzag = [](std::uint32_t v) { return std::int64_t(std::int32_t((v >> 1) ^ (~(v & 1) + 1))); };
    while (i < g.size()) {
        // The low three bits are the command, the rest its repeat count: 18 is command 2 done
        // twice.
        const std::uint32_t command = g[i] & 0x7;
        const std::uint32_t count = g[i] >> 3;
        ++i;
        if (command == 1 || command == 2) {
            // Checked before any point is stored: a huge count with no parameters allocates nothing.
            if (std::uint64_t(count) * 2 > g.size() - i) {
                throw FormatException(QStringLiteral("Vector tile geometry: command count past its parameters"));
            }
            if (command == 2 && parts.empty())
                throw FormatException(QStringLiteral("Vector tile geometry: LineTo before MoveTo"));
            for (std::uint32_t k = 0; k < count; ++k) {
                // The parameter count was checked above, so these two reads need no bounds test of
                // their own.
                x += zigzag(g[i++]);
                y += zigzag(g[i++]);
                // For lines and rings each MoveTo begins a part, even within one command; points
                // gather in a single part that is split up at the end.
                if (command == 1 && feature.type != GeomType::point) parts.emplace_back();
                if (command == 1 && feature.type == GeomType::point) {
                    if (parts.empty()) parts.emplace_back();
                }
                parts.back().emplace_back(double(x), double(y));
            }
        } else if (command == 7) {
            if (count != 1 || parts.empty() || parts.back().empty()) {
                throw FormatException(QStringLiteral("Vector tile geometry: bad ClosePath"));
            }
            // Closes the ring by repeating its first point. The cursor does not move, so a
            // following MoveTo counts from the last vertex and not from the start of the ring.
            parts.back().push_back(parts.back().front());
        } else {
            throw FormatException(QStringLiteral("Vector tile geometry: unknown command %1").arg(command));
        }
    }
    if (feature.type == GeomType::point && !parts.empty()) {
        // Each point of a multipoint is its own part.
        std::vector<std::vector<QPointF>> points;
        for (const auto& p : parts.front()) points.push_back({p});
        return points;
    }
    return parts;
}

// Walks key and value index pairs, and the first pair with a matching key decides. A trailing odd
// index is ignored, a key index out of range is passed over, and a value index out of range counts
// as no property.
std::optional<StyleValue> TileFeatureView::property(std::string_view key) const {
    const auto& tags = feature_.tags;
    for (size_t i = 0; i + 1 < tags.size(); i += 2) {
        if (tags[i] < layer_.keys.size() && layer_.keys[tags[i]] == key) {
            if (tags[i + 1] < layer_.values.size()) return layer_.values[tags[i + 1]];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// An id of 0 is still an id; only a missing one gives nothing. Ids above 2^53 are rounded by the
// double.
std::optional<StyleValue> TileFeatureView::id() const {
    if (!feature_.id) return std::nullopt;
    return StyleValue(double(*feature_.id));
}

}  // namespace ui::vt
