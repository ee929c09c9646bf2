#include "ui/map/vector/vector_tile_layer.h"

#include "ui/map/map_network.h"
#include "ui/map/vector/vector_tile_renderer.h"

#include <QNetworkReply>

#include <algorithm>

namespace ui {

VectorTileLayer::VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, QObject* parent)
    : TileGridLayer(parent), style_(std::move(style)) {
    for (const auto& [name, provider] : style_->providers) {
        auto source = std::make_unique<Source>();
        source->name = name;
        source->provider = provider;
        sources_.push_back(std::move(source));
    }
}

VectorTileLayer::~VectorTileLayer() {
    for (auto& source : sources_) {
        for (QNetworkReply* reply : std::as_const(source->pending)) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
}

int VectorTileLayer::tileZoom(double cameraZoom) const { return std::clamp(int(std::lround(cameraZoom)), 0, 18); }

std::shared_ptr<const vt::VectorTile> VectorTileLayer::sourceTile(Source& source, TileId id, bool request, bool& missing) {
    const quint64 key = id.key();
    if (auto* tile = source.tiles.object(key)) return *tile;
    if (source.failed.contains(key)) {
        missing = true;
        return nullptr;
    }
    const QString url = tileUrl(source.provider.urlTemplate, id);
    auto decode = [&](const QByteArray& bytes) -> std::shared_ptr<const vt::VectorTile> {
        try {
            auto tile = std::make_shared<const vt::VectorTile>(vt::VectorTile::decode(bytes));
            source.tiles.insert(key, new std::shared_ptr<const vt::VectorTile>(tile));
            return tile;
        } catch (const std::exception&) {
            source.failed.insert(key);
            missing = true;
            return nullptr;
        }
    };
    if (auto bytes = TileByteCache::instance().get(url)) return decode(*bytes);
    if (!request || source.pending.contains(key)) return nullptr;
    QNetworkReply* reply = startMapGet(QUrl(url), source.provider.userAgent);
    source.pending.insert(key, reply);
    Source* s = &source;
    connect(reply, &QNetworkReply::finished, this, [this, s, reply, key, url] {
        s->pending.remove(key);
        reply->deleteLater();
        try {
            TileByteCache::instance().put(url, takeMapReply(*reply));
        } catch (const std::exception&) {
            s->failed.insert(key);  // no retry: the tile stays empty in this layer
        }
        emit changed();
    });
    return nullptr;
}

std::optional<QImage> VectorTileLayer::tileImage(TileId id, qreal dpr, bool request) {
    if (dpr != imagesRatio_) {
        images_.clear();
        imagesRatio_ = dpr;
    }
    const quint64 key = id.key();
    if (const QImage* image = images_.object(key)) return *image;
    std::map<std::string, std::shared_ptr<const vt::VectorTile>> tiles;
    int split = 1;
    TileId at = id;
    for (auto& source : sources_) {
        const int dataZoom = std::min(id.z, source->provider.maxZoom);
        split = 1 << (id.z - dataZoom);
        at = {dataZoom, id.x / split, id.y / split};
        bool missing = false;
        auto tile = sourceTile(*source, at, request, missing);
        if (!tile && !missing) return std::nullopt;  // still loading
        tiles[source->name] = tile;
    }
    vt::VectorTileRenderer::Target target;
    target.zoom = id.z;
    target.pixelRatio = dpr;
    target.split = split;
    target.col = id.x % split;
    target.row = id.y % split;
    QImage image = vt::VectorTileRenderer::render(*style_->theme, tiles, target);
    images_.insert(key, new QImage(image));
    return image;
}

}  // namespace ui
