/*
 * Covers the camera's view with map tiles and fetches those it lacks. TileGridLayer works out
 * which tiles the view needs, asks its subclass for each image and fills a gap with part of an
 * ancestor. RasterTileLayer answers from its decoded images, then from the shared byte cache, and
 * otherwise starts a download. A finished download, good or failed, emits changed(), so that the
 * next paint can draw the tile or count it as failed.
 */
#include "ui/map/tile_layer.h"

#include "foundation/core/errors.h"
#include "foundation/net/http_get.h"
#include "ui/map/map_network.h"

#include <QNetworkReply>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

QString tileUrl(const QString& urlTemplate, TileId id) {
    QString url = urlTemplate;
    url.replace(QStringLiteral("{z}"), QString::number(id.z));
    url.replace(QStringLiteral("{x}"), QString::number(id.x));
    url.replace(QStringLiteral("{y}"), QString::number(id.y));
    return url;
}

TileByteCache& TileByteCache::instance() {
    static TileByteCache cache;
    return cache;
}

std::optional<QByteArray> TileByteCache::get(const QString& url) {
    // The bytes are returned by value, because a later insert may evict the entry this pointer
    // leads to.
    if (const QByteArray* bytes = cache_.object(url)) return *bytes;
    return std::nullopt;
}

void TileByteCache::put(const QString& url, const QByteArray& bytes) {
    // An entry costs its size in bytes and at least 1, so an empty array counts towards the limit
    // too.
    cache_.insert(url, new QByteArray(bytes), std::max<qsizetype>(1, bytes.size()));
}

void TileByteCache::remove(const QString& url) { cache_.remove(url); }

void TileByteCache::clear() { cache_.clear(); }

// The nearest level is taken: 12.4 gives 12 and 12.5 gives 13.
int TileGridLayer::tileZoom(double cameraZoom) const { return int(std::lround(cameraZoom)); }

std::vector<TileId> TileGridLayer::cover(const MapCamera& camera, int z) {
    const int n = 1 << z;
    const QPointF topLeft = camera.toWorld(QPointF(0, 0));
    const QPointF bottomRight = camera.toWorld(QPointF(camera.viewport.width(), camera.viewport.height()));
    // World x runs from 0 to 1 across n columns. At level 2 there are 4, so a view from -0.1 to
    // 0.3 spans columns -1 to 1.
    const int x0 = int(std::floor(topLeft.x() * n)), x1 = int(std::floor(bottomRight.x() * n));
    // Rows are clamped because the world does not repeat north or south. A view wholly beyond
    // either edge leaves y0 above y1 and yields no tiles.
    const int y0 = std::max(0, int(std::floor(topLeft.y() * n)));
    const int y1 = std::min(n - 1, int(std::floor(bottomRight.y() * n)));
    std::vector<TileId> out;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) out.push_back({z, x, y});  // x may lie outside 0..n-1: the world repeats
    }
    return out;
}

void TileGridLayer::paintOver(QPainter&, const MapCamera&, qreal, const TileCover&) {}

// With this default a layer never reports that all its tiles failed; a subclass that tracks
// failures overrides it.
bool TileGridLayer::tileFailed(TileId) const { return false; }

void TileGridLayer::paint(QPainter& painter, const MapCamera& camera, qreal dpr) {
    const int z = tileZoom(camera.zoom);
    const int n = 1 << z;
    const double tilePx = camera.scale() / n;  // on-screen size of one tile
    tileSide_ = tilePx;
    const int fitted = int(std::ceil(tilePx * dpr));
    TileCover drawn;
    drawn.zoom = z;
    int shown = 0;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const TileId& unwrapped : cover(camera, z)) {
        // The remainder of a negative number is negative, hence the second step: with 4 columns,
        // -1 becomes 3. The screen corner below still uses the unwrapped column, so each repeat of
        // the world lands in its own place.
        const TileId id{z, ((unwrapped.x % n) + n) % n, unwrapped.y};
        drawn.wanted.push_back(id);
        const QPointF corner = camera.toScreen(QPointF(double(unwrapped.x) / n, double(unwrapped.y) / n));
        // Whole pixels on both edges so neighbouring tiles leave no hairline between them.
        const QRectF target(QPointF(std::floor(corner.x()), std::floor(corner.y())),
                            QPointF(std::floor(corner.x() + tilePx), std::floor(corner.y() + tilePx)));
        if (auto image = tileImage(id, dpr, true)) {
            ++shown;
            // A tile drawn for this size is copied; scaling every frame would cost the UI thread
            // far more, and the raster engine hands big scaled copies to threads of its own.
            if (image->width() == fitted && image->height() == fitted && image->devicePixelRatio() == dpr) {
                painter.drawImage(target.topLeft(), *image);
            } else {
                painter.drawImage(target, *image);
            }
            continue;
        }
        // An ancestor already at hand stands in, scaled up, until the tile arrives.
        TileId up = id;
        // The search goes up four levels at most, and passing false keeps it from starting
        // downloads for tiles that would only stand in.
        for (int level = 1; level <= 4 && up.z > 0; ++level) {
            up = up.parent();
            if (auto image = tileImage(up, dpr, false)) {
                const int k = 1 << level;
                const double side = double(image->width()) / k;
                const double sideY = double(image->height()) / k;
                // The tile's place within its ancestor picks the part to enlarge. Two levels up k
                // is 4, so in an image 256 wide column 5 takes the 64 px that start at 64.
                const QRectF source((id.x % k) * side, (id.y % k) * sideY, side, sideY);
                painter.drawImage(target, *image, source);
                drawn.standIns.push_back(up);
                break;
            }
        }
    }
    painter.restore();
    paintOver(painter, camera, dpr, drawn);

    const bool allFailed =
        shown == 0 && drawn.standIns.empty() && !drawn.wanted.empty() &&
        std::all_of(drawn.wanted.begin(), drawn.wanted.end(), [this](TileId id) { return tileFailed(id); });
    if (allFailed != allFailed_) {
        allFailed_ = allFailed;
        // Not from inside the paint: whoever listens may show or hide a widget.
        QMetaObject::invokeMethod(
            this, [this, allFailed] { emit allTilesFailedChanged(allFailed); }, Qt::QueuedConnection);
    }
}

RasterTileLayer::RasterTileLayer(QString urlTemplate, QString userAgent, int maxZoom, QObject* parent)
    : TileGridLayer(parent), template_(std::move(urlTemplate)), userAgent_(std::move(userAgent)), maxZoom_(maxZoom) {}

RasterTileLayer::~RasterTileLayer() {
    for (QNetworkReply* reply : std::as_const(pending_)) {
        // Aborting a reply emits finished, so the handler is disconnected first; otherwise it
        // would change pending_ during this loop, in a layer already being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

int RasterTileLayer::tileZoom(double cameraZoom) const {
    // Past maxZoom_ the tiles of that level are drawn larger instead of asking for finer ones.
    return std::min(maxZoom_, TileGridLayer::tileZoom(cameraZoom));
}

bool RasterTileLayer::tileFailed(TileId id) const { return failed_.contains(id.key()); }

std::optional<QImage> RasterTileLayer::tileImage(TileId id, qreal, bool request) {
    const quint64 key = id.key();
    if (const QImage* image = images_.object(key)) return *image;
    const QString url = tileUrl(template_, id);
    if (auto bytes = TileByteCache::instance().get(url)) {
        QImage image = QImage::fromData(*bytes);
        // Cached bytes that do not decode fall through to a download instead of counting as a
        // failure.
        if (!image.isNull()) {
            images_.insert(key, new QImage(image));
            return image;
        }
    }
    // Every paint asks again for its missing tiles, so one that is under way or has failed must
    // not start another download.
    if (!request || pending_.contains(key) || failed_.contains(key)) return std::nullopt;
    QNetworkReply* reply = startMapGet(QUrl(url), userAgent_);
    pending_.insert(key, reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, url] {
        // The entry goes first, whatever the outcome, so the destructor never meets a reply
        // already given to deleteLater.
        pending_.remove(key);
        reply->deleteLater();
        try {
            const QByteArray bytes = takeMapReply(*reply);
            QImage image = QImage::fromData(bytes);
            if (image.isNull()) {
                // Thrown inside the try, so a reply that is no image takes the same path as a
                // failed request.
                throw foundation::FormatException(
                    QStringLiteral("The tile from %1 is not an image").arg(foundation::redactedUrl(QUrl(url))));
            }
            // The bytes are stored only once they have decoded, which keeps replies that are not
            // images out of the shared cache.
            TileByteCache::instance().put(url, bytes);
            images_.insert(key, new QImage(std::move(image)));
            emit changed();
        } catch (const std::exception&) {
            // A single tile's failure shows as a gap; it is not retried by this layer.
            failed_.insert(key);
            reportMapFailure(std::current_exception(), QUrl(url));
            // Painted again, so the map can tell when every tile in view has failed.
            emit changed();
        }
    });
    return std::nullopt;
}

}  // namespace ui
