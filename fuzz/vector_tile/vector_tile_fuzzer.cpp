// A tile from the network: a bad tile fails with FormatException (that tile only), and so does a
// feature whose geometry runs wrong; reading its properties never fails.
#include "foundation/core/errors.h"
#include "fuzz/fuzz_target.h"
#include "ui/map/vector/vector_tile.h"

#include <QByteArray>

VEPRA_FUZZ_TARGET(vector_tile) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ui::vt::VectorTile tile;
    try {
        tile = ui::vt::VectorTile::decode(bytes);
    } catch (const foundation::FormatException&) {
        return 0;
    }
    for (const ui::vt::TileLayer& layer : tile.layers) {
        for (const ui::vt::TileFeature& feature : layer.features) {
            const ui::vt::TileFeatureView view(layer, feature);
            (void)view.id();
            (void)view.geometryType();
            for (const std::string& key : layer.keys) (void)view.property(key);
            try {
                (void)layer.decodeGeometry(feature);
            } catch (const foundation::FormatException&) {
            }
        }
    }
    return 0;
}
