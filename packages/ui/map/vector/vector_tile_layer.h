#pragma once

#include "ui/map/tile_layer.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/sprite_index.h"
#include "ui/map/vector/vector_tile.h"

#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace ui {

// Vector tiles of one source from a URL template.
struct VectorTileProvider {
    QString urlTemplate;
    int maxZoom = 14;
    QString userAgent;
};

struct MapSprites {
    vt::SpriteIndex index;
    QUrl atlasUrl;  // fetched only when icons are drawn
    QString base;   // "<base>@2x.json" and "<base>@2x.png" serve screens of a higher pixel ratio
};

// A style ready to draw: the theme, its tile sources and, optionally, its sprites.
struct LoadedMapStyle {
    std::shared_ptr<const vt::MapTheme> theme;
    std::map<std::string, VectorTileProvider> providers;
    std::optional<MapSprites> sprites;
};

// Draws a loaded style's vector tiles; beyond a source's maximum zoom its deepest tiles are
// drawn enlarged. Tiles that fail to load or decode stay empty.
class VectorTileLayer : public TileGridLayer {
    Q_OBJECT
public:
    explicit VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, QObject* parent = nullptr);
    ~VectorTileLayer() override;
    const std::shared_ptr<const LoadedMapStyle>& style() const { return style_; }

protected:
    int tileZoom(double cameraZoom) const override;
    std::optional<QImage> tileImage(TileId id, qreal devicePixelRatio, bool request) override;

private:
    struct Source {
        std::string name;
        VectorTileProvider provider;
        QCache<quint64, std::shared_ptr<const vt::VectorTile>> tiles{64};
        QHash<quint64, QNetworkReply*> pending;
        QSet<quint64> failed;
    };
    // The source's tile when at hand; with `request`, starts fetching it. Null while loading.
    std::shared_ptr<const vt::VectorTile> sourceTile(Source& source, TileId id, bool request, bool& missing);

    std::shared_ptr<const LoadedMapStyle> style_;
    std::vector<std::unique_ptr<Source>> sources_;
    QCache<quint64, QImage> images_{192};
    qreal imagesRatio_ = 1;
};

}  // namespace ui
