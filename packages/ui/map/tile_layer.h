#pragma once

#include "ui/map/map_view.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class QNetworkReply;

namespace ui {

// Tile (z, x, y) in the usual XYZ scheme.
struct TileId {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId&) const = default;
    quint64 key() const { return (quint64(z) << 58) | (quint64(x) << 29) | quint64(y); }
    TileId parent() const { return {z - 1, x / 2, y / 2}; }
};

// The URL template with {z}, {x} and {y} filled in.
QString tileUrl(const QString& urlTemplate, TileId id);

// Bytes of fetched tiles for the whole run, shared by every map, by URL, bounded in memory.
class TileByteCache {
public:
    static TileByteCache& instance();
    std::optional<QByteArray> get(const QString& url);
    void put(const QString& url, const QByteArray& bytes);
    void remove(const QString& url);
    void clear();

private:
    QCache<QString, QByteArray> cache_{64 * 1024 * 1024};
};

// The tiles one paint covered: those it wanted, and the ancestors it drew in their place.
struct TileCover {
    int zoom = 0;
    std::vector<TileId> wanted;
    std::vector<TileId> standIns;
};

// A layer of square tiles covering the view: draws each visible tile, or the nearest cached
// ancestor scaled up while it loads.
class TileGridLayer : public MapLayer {
    Q_OBJECT
public:
    using MapLayer::MapLayer;
    void paint(QPainter& painter, const MapCamera& camera, qreal devicePixelRatio) override;

    // The tiles that cover a camera's view at a tile zoom, row by row.
    static std::vector<TileId> cover(const MapCamera& camera, int zoom);

    // Whether every tile the last paint wanted failed to load, so that nothing of the map shows
    // (offline, or its server down).
    bool allTilesFailed() const { return allFailed_; }

signals:
    // After a paint that changed `allTilesFailed`, on the next turn of the event loop.
    void allTilesFailedChanged(bool failed);

protected:
    // Whether loading the tile failed and it has not loaded since.
    virtual bool tileFailed(TileId id) const;
    // The zoom of the tiles drawn for a camera zoom.
    virtual int tileZoom(double cameraZoom) const;
    // The drawn image of a tile when it is ready; with `request`, starts getting it otherwise.
    // Without `request` it only looks: painting never waits for a tile.
    virtual std::optional<QImage> tileImage(TileId id, qreal devicePixelRatio, bool request) = 0;
    // Called at the end of every paint with what it covered, to draw above the tiles.
    virtual void paintOver(QPainter& painter, const MapCamera& camera, qreal devicePixelRatio, const TileCover& cover);
    // The logical size a tile takes on screen in the paint under way. An image of that size at
    // the paint's pixel ratio (whole device pixels, rounded up) is copied as it is, unscaled.
    double tileSide() const { return tileSide_; }

private:
    double tileSide_ = 256;
    bool allFailed_ = false;
};

// Raster tiles from a URL template, fetched over the map network with the given user agent.
class RasterTileLayer : public TileGridLayer {
    Q_OBJECT
public:
    RasterTileLayer(QString urlTemplate, QString userAgent, int maxZoom = 19, QObject* parent = nullptr);
    ~RasterTileLayer() override;
    const QString& urlTemplate() const { return template_; }

protected:
    int tileZoom(double cameraZoom) const override;
    std::optional<QImage> tileImage(TileId id, qreal devicePixelRatio, bool request) override;
    bool tileFailed(TileId id) const override;

private:
    QString template_;
    QString userAgent_;
    int maxZoom_;
    QCache<quint64, QImage> images_{256};
    QHash<quint64, QNetworkReply*> pending_;
    QSet<quint64> failed_;
};

}  // namespace ui
