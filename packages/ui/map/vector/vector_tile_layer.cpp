#include "ui/map/vector/vector_tile_layer.h"

#include "ui/map/map_network.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <set>

namespace ui {

struct VectorTileLayer::JobOutput {
    QImage image;
    std::vector<std::pair<std::string, std::shared_ptr<const vt::VectorTile>>> decoded;
    std::optional<std::string> badSource;  // a source whose bytes are no tile
    bool cancelled = false;
    bool failed = false;
};

namespace {

QImage renderTile(const TileRenderJob& job, const std::atomic_bool& cancelled) {
    return vt::VectorTileRenderer::render(*job.theme, job.tiles, job.target, job.sprites.get(),
                                          job.atlas.isNull() ? nullptr : &job.atlas, &cancelled);
}

}  // namespace

VectorTileLayer::VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, QObject* parent)
    : VectorTileLayer(std::move(style), VectorTileLayerOptions{}, parent) {}

VectorTileLayer::VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, VectorTileLayerOptions options,
                                 QObject* parent)
    : TileGridLayer(parent), style_(std::move(style)), options_(std::move(options)) {
    if (!options_.render) options_.render = renderTile;
    for (const auto& [name, provider] : style_->providers) {
        auto source = std::make_unique<Source>();
        source->name = name;
        source->provider = provider;
        sources_.push_back(std::move(source));
    }
    if (style_->sprites) sprites_ = std::make_shared<const vt::SpriteIndex>(style_->sprites->index);
    clock_.start();
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &MapLayer::changed);
}

VectorTileLayer::~VectorTileLayer() {
    for (auto& source : sources_) {
        for (QNetworkReply* reply : std::as_const(source->pending)) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    // Workers still drawing keep their own copies of what they draw; their answers are dropped.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) it->cancelled->store(true);
}

int VectorTileLayer::jobsRunning() const { return int(jobs_.size()); }

std::chrono::milliseconds VectorTileLayer::retryDelay(int attempt, const VectorTileLayerOptions& options) {
    auto delay = options.retryFirst;
    for (int i = 1; i < attempt && delay < options.retryMost; ++i) delay *= 2;
    return std::min(delay, options.retryMost);
}

int VectorTileLayer::tileZoom(double cameraZoom) const { return std::clamp(int(std::lround(cameraZoom)), 0, 18); }

void VectorTileLayer::failed(Source& source, quint64 key) {
    Failure& f = source.failed[key];
    ++f.attempts;
    f.retryAt = clock_.elapsed() + retryDelay(f.attempts, options_).count();
    scheduleRetry();
}

void VectorTileLayer::scheduleRetry() {
    std::optional<qint64> next;
    for (const auto& source : sources_) {
        for (const Failure& f : std::as_const(source->failed)) next = next ? std::min(*next, f.retryAt) : f.retryAt;
    }
    if (!next) return;
    const qint64 wait = std::max<qint64>(0, *next - clock_.elapsed());
    if (!retryTimer_.isActive() || retryTimer_.remainingTime() > wait) retryTimer_.start(int(std::min<qint64>(wait, 1 << 30)));
}

void VectorTileLayer::fetch(Source& source, TileId id) {
    const quint64 key = id.key();
    const QString url = tileUrl(source.provider.urlTemplate, id);
    QNetworkReply* reply = startMapGet(QUrl(url), source.provider.userAgent);
    source.pending.insert(key, reply);
    Source* s = &source;
    connect(reply, &QNetworkReply::finished, this, [this, s, reply, key, url] {
        s->pending.remove(key);
        reply->deleteLater();
        try {
            TileByteCache::instance().put(url, takeMapReply(*reply));
            s->failed.remove(key);
        } catch (const std::exception&) {
            failed(*s, key);
        }
        emit changed();
    });
}

bool VectorTileLayer::sourceReady(Source& source, TileId id, std::shared_ptr<const vt::VectorTile>& tile,
                                  QByteArray& bytes) {
    const quint64 key = id.key();
    if (auto* cached = source.tiles.object(key)) {
        tile = *cached;
        return true;
    }
    if (source.pending.contains(key)) return false;
    if (auto it = source.failed.constFind(key); it != source.failed.cend() && it->retryAt > clock_.elapsed()) {
        return false;  // waits for its retry
    }
    const QString url = tileUrl(source.provider.urlTemplate, id);
    if (auto cached = TileByteCache::instance().get(url)) {
        bytes = *cached;
        return true;
    }
    fetch(source, id);
    return false;
}

std::optional<QImage> VectorTileLayer::tileImage(TileId id, qreal dpr, bool request) {
    if (dpr != imagesRatio_) {
        images_.clear();
        imagesRatio_ = dpr;
    }
    const quint64 key = id.key();
    if (const QImage* image = images_.object(key)) return *image;
    if (!request || jobs_.contains(key)) return std::nullopt;

    TileRenderJob job;
    job.theme = style_->theme;
    job.sprites = sprites_;
    std::vector<std::pair<Source*, QByteArray>> undecoded;
    int split = 1;
    bool ready = true;
    for (auto& source : sources_) {
        const int dataZoom = std::min(id.z, source->provider.maxZoom);
        split = 1 << (id.z - dataZoom);
        const TileId at{dataZoom, id.x / split, id.y / split};
        std::shared_ptr<const vt::VectorTile> tile;
        QByteArray bytes;
        if (!sourceReady(*source, at, tile, bytes)) {
            ready = false;
            continue;  // the other sources start their fetches too
        }
        job.tiles[source->name] = tile;
        if (!tile) undecoded.emplace_back(source.get(), bytes);
    }
    if (!ready) return std::nullopt;
    job.target.zoom = id.z;
    job.target.pixelRatio = dpr;
    job.target.split = split;
    job.target.col = id.x % split;
    job.target.row = id.y % split;
    startJob(id, dpr, std::move(job), std::move(undecoded));
    return std::nullopt;
}

void VectorTileLayer::startJob(TileId id, qreal dpr, TileRenderJob job,
                               std::vector<std::pair<Source*, QByteArray>> undecoded) {
    const quint64 key = id.key();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    std::vector<std::pair<std::string, QByteArray>> bytes;
    for (const auto& [source, data] : undecoded) bytes.emplace_back(source->name, data);
    auto work = [job = std::move(job), bytes = std::move(bytes), cancelled, render = options_.render]() mutable {
        JobOutput out;
        try {
            for (const auto& [name, data] : bytes) {
                if (cancelled->load()) break;
                try {
                    auto tile = std::make_shared<const vt::VectorTile>(vt::VectorTile::decode(data));
                    job.tiles[name] = tile;
                    out.decoded.emplace_back(name, tile);
                } catch (const route_core::FormatException&) {
                    out.badSource = name;
                    return out;
                }
            }
            if (!cancelled->load()) out.image = render(job, *cancelled);
        } catch (...) {
            out.failed = true;  // whatever went wrong stays on this tile
        }
        out.cancelled = cancelled->load();
        return out;
    };
    auto* watcher = new QFutureWatcher<JobOutput>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, cancelled] {
        watcher->deleteLater();
        auto it = jobs_.find(key);
        if (it == jobs_.end() || it->cancelled != cancelled) return;  // cancelled, perhaps started again
        const qreal dpr = it->pixelRatio;
        jobs_.erase(it);
        JobOutput out = watcher->result();
        if (dpr != imagesRatio_) {
            emit changed();  // drawn for another screen: drawn again for this one
            return;
        }
        finishJob(key, std::move(out));
    });
    jobs_.insert(key, Job{cancelled, watcher, dpr});
    ++started_;
    watcher->setFuture(QtConcurrent::run(std::move(work)));
    (void)id;
}

void VectorTileLayer::finishJob(quint64 key, JobOutput out) {
    const TileId id{int(key >> 58), int((key >> 29) & ((1u << 29) - 1)), int(key & ((1u << 29) - 1))};
    for (auto& source : sources_) {
        const int dataZoom = std::min(id.z, source->provider.maxZoom);
        const int split = 1 << (id.z - dataZoom);
        const TileId at{dataZoom, id.x / split, id.y / split};
        for (const auto& [name, tile] : out.decoded) {
            if (name == source->name) source->tiles.insert(at.key(), new std::shared_ptr<const vt::VectorTile>(tile));
        }
        if (out.badSource == source->name) {
            // Bytes that are no tile are fetched again later rather than decoded again.
            TileByteCache::instance().remove(tileUrl(source->provider.urlTemplate, at));
            failed(*source, at.key());
        }
    }
    if (!out.cancelled && !out.failed && !out.badSource && !out.image.isNull()) {
        const qsizetype kib = std::max<qsizetype>(1, out.image.sizeInBytes() / 1024);
        images_.insert(key, new QImage(std::move(out.image)), kib);
    }
    emit changed();
}

void VectorTileLayer::cancel(quint64 key) {
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return;
    it->cancelled->store(true);
    jobs_.erase(it);
    ++cancelled_;
}

void VectorTileLayer::paintOver(QPainter&, const MapCamera&, qreal, const TileCover& cover) {
    // Workers drawing tiles that this paint did not want any more are told to stop.
    std::set<quint64> wanted;
    for (const TileId& id : cover.wanted) wanted.insert(id.key());
    std::vector<quint64> gone;
    for (auto it = jobs_.cbegin(); it != jobs_.cend(); ++it) {
        if (!wanted.count(it.key())) gone.push_back(it.key());
    }
    for (quint64 key : gone) cancel(key);
}

}  // namespace ui
