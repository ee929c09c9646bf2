/*
 * Draws vector map tiles: source tiles are fetched, workers decode and draw them, and labels are
 * laid over the images. tileImage() looks for each source tile among the decoded ones, then in the
 * byte cache, then asks the network; once all sources have answered it starts a job, whose results
 * finishJob() stores. Labels get a pass of their own over the symbols of the tiles in view.
 * Caches, job tables and sprite sheets are handled on the layer's own thread, while workers get
 * copies and a shared cancel flag. Results that come later are announced by changed(), and the
 * next paint carries on from there.
 */
#include "ui/map/vector/vector_tile_layer.h"

#include "ui/map/map_network.h"
#include "ui/map/vector/map_workers.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <set>

namespace ui {

// What a worker hands back to finishJob(). `decoded` lists the source tiles this job had to
// decode, so that they can be cached; it may be filled even when drawing failed.
struct VectorTileLayer::JobOutput {
    QImage image;
    std::shared_ptr<const vt::TileSymbols> symbols;
    std::vector<std::pair<std::string, std::shared_ptr<const vt::VectorTile>>> decoded;
    std::optional<std::string> badSource;  // a source whose bytes are no tile
    bool cancelled = false;
    bool failed = false;
};

namespace {

// The job owns the sprites and the atlas, so the raw pointers hold for the whole call. A missing
// atlas is passed as null.
QImage renderTile(const TileRenderJob& job, const std::atomic_bool& cancelled) {
    return vt::VectorTileRenderer::renderGeometry(*job.theme, job.tiles, job.target, job.sprites.get(),
                                                  job.atlas.isNull() ? nullptr : &job.atlas, &cancelled);
}

// Which of the two sprite sheets a screen uses.
int sheetIndex(qreal dpr) { return dpr > 1.25 ? 1 : 0; }

}  // namespace

VectorTileLayer::VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, QObject* parent)
    : VectorTileLayer(std::move(style), VectorTileLayerOptions{}, parent) {}

VectorTileLayer::VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, VectorTileLayerOptions options,
                                 QObject* parent)
    : TileGridLayer(parent), style_(std::move(style)), options_(std::move(options)) {
    // Fills in the default, so startJob() can call `render` without testing it.
    if (!options_.render) options_.render = renderTile;
    for (const auto& [name, provider] : style_->providers) {
        auto source = std::make_unique<Source>();
        source->name = name;
        source->provider = provider;
        sources_.push_back(std::move(source));
    }
    // Retry times are kept as milliseconds on this clock.
    clock_.start();
    retryTimer_.setSingleShot(true);
    // The timer fetches nothing itself: the repaint it causes comes back to sourceReady(), which
    // asks again for tiles whose wait is over.
    connect(&retryTimer_, &QTimer::timeout, this, &MapLayer::changed);
}

VectorTileLayer::~VectorTileLayer() {
    for (auto& source : sources_) {
        for (QNetworkReply* reply : std::as_const(source->pending)) {
            // abort() emits finished(). Without disconnecting first, its handler would change
            // `pending` during this loop and emit changed() from a layer being destroyed.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    // Workers still drawing keep their own copies of what they draw; their answers are dropped.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) it->cancelled->store(true);
    if (labelJobCancelled_) labelJobCancelled_->store(true);
}

// Labels made of an icon alone have no text and are left out.
QStringList VectorTileLayer::placedLabels() const {
    QStringList out;
    if (frame_) {
        for (const auto& label : frame_->labels) {
            if (!label.text.isEmpty()) out.append(label.text);
        }
    }
    return out;
}

// Looks at this ratio's own sheet only: it starts no loading and does not fall back to the plain
// sheet as sheetFor() does.
bool VectorTileLayer::hasSpriteSheet(qreal dpr) const {
    const Sheet& sheet = sheets_[sheetIndex(dpr)];
    return sheet.index && !sheet.atlas.isNull();
}

// Gives the sheet to draw with now, or null while there is none. The first call for a sheet starts
// its loading, and a later changed() tells when to ask again.
const VectorTileLayer::Sheet* VectorTileLayer::sheetFor(qreal dpr) {
    if (!style_->sprites) return nullptr;
    const int which = sheetIndex(dpr);
    Sheet& sheet = sheets_[which];
    if (!sheet.asked) {
        // Set before loading starts, so each sheet is asked for once, even if it fails.
        sheet.asked = true;
        // The coroutine starts running at once and carries on after the task object is gone. If
        // the bytes are cached, the sheet may be ready for the test below.
        auto task = loadSheet(which);
        Q_UNUSED(task);
    }
    if (sheet.index && !sheet.atlas.isNull()) return &sheet;
    // A finer sheet that failed leaves the plain one.
    if (which == 1 && sheet.failed) return sheetFor(1.0);
    return nullptr;
}

// Loads one sheet: 0 is the plain one, whose index came with the style, and 1 the finer one, whose
// index and image are both fetched.
QCoro::Task<void> VectorTileLayer::loadSheet(int which) {
    // The layer may be destroyed while the coroutine waits, so what is needed between the waits is
    // copied first and `self` is tested before members are touched again.
    QPointer<VectorTileLayer> self(this);
    const MapSprites sprites = *style_->sprites;
    const QString agent = style_->providers.empty() ? QString() : style_->providers.begin()->second.userAgent;
    std::shared_ptr<const vt::SpriteIndex> index;
    QImage atlas;
    try {
        QUrl atlasUrl = sprites.atlasUrl;
        if (which == 0) {
            index = std::make_shared<const vt::SpriteIndex>(sprites.index);
        } else {
            const QByteArray json = co_await fetchMapBytes(QUrl(sprites.base + QStringLiteral("@2x.json")), agent);
            index = std::make_shared<const vt::SpriteIndex>(vt::SpriteIndex::read(foundation::decodeJson(json, 16)));
            atlasUrl = QUrl(sprites.base + QStringLiteral("@2x.png"));
        }
        const QString url = atlasUrl.toString();
        QByteArray bytes;
        if (auto cached = TileByteCache::instance().get(url)) {
            bytes = *cached;
        } else {
            bytes = co_await fetchMapBytes(atlasUrl, agent);
            TileByteCache::instance().put(url, bytes);
        }
        // Bytes that are no image give a null QImage, which stays null through the conversion and
        // is handled as a failure below.
        atlas = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (...) {
        atlas = QImage();  // the map goes without icons and patterns, silently
    }
    if (!self) co_return;
    Sheet& sheet = sheets_[which];
    if (atlas.isNull()) {
        sheet.failed = true;
        // Without the plain sheet nothing drawn would change, so no redraw is asked for. A failed
        // finer sheet does go on, because the redraw makes sheetFor() turn to the plain one.
        if (which == 0) co_return;
    } else {
        sheet.index = std::move(index);
        sheet.atlas = std::move(atlas);
    }
    ++sheetGeneration_;  // tiles and labels are drawn again with it
    emit changed();
}

int VectorTileLayer::jobsRunning() const { return int(jobs_.size()); }

// Doubles the wait with each attempt up to a ceiling. With 2 s first and 60 s at most, attempts 1
// to 6 wait 2, 4, 8, 16, 32 and 60 s. The loop stops at the ceiling, so many attempts cannot
// overflow the delay.
std::chrono::milliseconds VectorTileLayer::retryDelay(int attempt, const VectorTileLayerOptions& options) {
    auto delay = options.retryFirst;
    for (int i = 1; i < attempt && delay < options.retryMost; ++i) delay *= 2;
    return std::min(delay, options.retryMost);
}

// Takes the nearest whole zoom, so tiles are shrunk or enlarged by about half a level at most
// within the range: 14.4 gives 14 and 14.5 gives 15.
int VectorTileLayer::tileZoom(double cameraZoom) const { return std::clamp(int(std::lround(cameraZoom)), 0, 18); }

// Creates the entry on the first failure. It stays through later attempts, which lengthens the
// wait, and goes when a download succeeds.
void VectorTileLayer::failed(Source& source, quint64 key) {
    Failure& f = source.failed[key];
    ++f.attempts;
    f.retryAt = clock_.elapsed() + retryDelay(f.attempts, options_).count();
    scheduleRetry();
}

// One timer serves all sources. It is aimed at the earliest retry, and a running timer is only
// ever moved forward to an earlier time.
void VectorTileLayer::scheduleRetry() {
    std::optional<qint64> next;
    for (const auto& source : sources_) {
        for (const Failure& f : std::as_const(source->failed)) next = next ? std::min(*next, f.retryAt) : f.retryAt;
    }
    if (!next) return;
    // A retry time already past gives 0, as a negative interval makes no sense to the timer. The
    // cap below keeps the wait within the int that QTimer takes.
    const qint64 wait = std::max<qint64>(0, *next - clock_.elapsed());
    if (!retryTimer_.isActive() || retryTimer_.remainingTime() > wait)
        retryTimer_.start(int(std::min<qint64>(wait, 1 << 30)));
}

void VectorTileLayer::fetch(Source& source, TileId id) {
    const quint64 key = id.key();
    const QString url = tileUrl(source.provider.urlTemplate, id);
    QNetworkReply* reply = startMapGet(QUrl(url), source.provider.userAgent);
    source.pending.insert(key, reply);
    // Sources are held by unique_ptr, so this address stays good while the layer lives, and the
    // connection ends with the layer.
    Source* s = &source;
    connect(reply, &QNetworkReply::finished, this, [this, s, reply, key, url] {
        // Taken out before changed() is emitted, or the repaint would still find the tile pending
        // and never look at its bytes.
        s->pending.remove(key);
        reply->deleteLater();
        try {
            TileByteCache::instance().put(url, takeMapReply(*reply));
            s->failed.remove(key);
        } catch (const std::exception&) {
            failed(*s, key);
            reportMapFailure(std::current_exception(), QUrl(url));
        }
        emit changed();
    });
}

// True when the source's data is at hand: either `tile` is set, or `bytes` holds data still to be
// decoded. False means that the tile is on its way or waiting for a retry.
bool VectorTileLayer::sourceReady(Source& source, TileId id, std::shared_ptr<const vt::VectorTile>& tile,
                                  QByteArray& bytes) {
    const quint64 key = id.key();
    if (auto* cached = source.tiles.object(key)) {
        tile = *cached;
        return true;
    }
    // Keeps repeated paints from sending a second request for the same tile.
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

bool VectorTileLayer::tileFailed(TileId id) const {
    // Failed while some source's tile under it has failed and not loaded since, even while it is
    // being asked for again: the map does not flicker with every retry.
    for (const auto& source : sources_) {
        // Beyond a source's last zoom its deepest tile is divided up. With maxZoom 14, tile 16/9/6
        // lies in 14/2/1, as each source tile covers 4 by 4 drawn ones.
        const int dataZoom = std::min(id.z, source->provider.maxZoom);
        const int split = 1 << (id.z - dataZoom);
        const quint64 key = TileId{dataZoom, id.x / split, id.y / split}.key();
        if (source->failed.contains(key)) return true;
    }
    return false;
}

// Returns at once with the best image there is, perhaps an outdated one or none. With `request`
// set it also starts whatever is needed for an up-to-date image.
std::optional<QImage> VectorTileLayer::tileImage(TileId id, qreal dpr, bool request) {
    if (dpr != imagesRatio_) {
        // Images drawn for another pixel ratio are of no use, so all go together.
        images_.clear();
        imagesRatio_ = dpr;
    }
    const quint64 key = id.key();
    std::optional<QImage> shown;
    const double side = drawSide();
    if (const CachedImage* cached = images_.object(key)) {
        // One drawn before the sprite sheet came, or for another zoom, is shown while it is drawn again.
        if ((cached->sheet == sheetGeneration_ && cached->side == side) || !request) return cached->image;
        shown = cached->image;
    }
    // One job per tile at a time; a running one is left to finish even if the sheet has changed
    // since, and its image then counts as outdated.
    if (!request || jobs_.contains(key)) return shown;

    TileRenderJob job;
    job.theme = style_->theme;
    // The job takes the sheet and, further down, the generation in the same call, so the image is
    // marked with the state it was drawn from.
    if (const Sheet* sheet = sheetFor(dpr)) {
        job.sprites = sheet->index;
        job.atlas = sheet->atlas;
    }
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
        // May be null for now: the worker decodes the bytes and fills in this entry before
        // drawing.
        job.tiles[source->name] = tile;
        if (!tile) undecoded.emplace_back(source.get(), bytes);
    }
    if (!ready) return shown;
    job.target.zoom = id.z;
    job.target.x = id.x;
    job.target.y = id.y;
    job.target.pixelRatio = dpr;
    job.target.sizePx = side;
    job.target.split = split;
    job.target.col = id.x % split;
    job.target.row = id.y % split;
    startJob(id, dpr, std::move(job), std::move(undecoded), sheetGeneration_);
    return shown;
}

// Runs decoding, drawing and symbol collection on a worker, then takes the result back on this
// thread.
void VectorTileLayer::startJob(TileId id, qreal dpr, TileRenderJob job,
                               std::vector<std::pair<Source*, QByteArray>> undecoded, int sheet) {
    const quint64 key = id.key();
    const double side = job.target.sizePx;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    std::vector<std::pair<std::string, QByteArray>> bytes;
    // The worker gets names and bytes only, since the Source objects belong to this thread and may
    // be gone before it ends.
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
                } catch (const foundation::FormatException&) {
                    out.badSource = name;
                    // Tiles decoded before the bad one are returned too, so they need not be
                    // decoded again.
                    return out;
                }
            }
            if (!cancelled->load()) out.image = render(job, *cancelled);
            if (!cancelled->load()) out.symbols = vt::collectSymbols(*job.theme, job.tiles, job.target);
        } catch (...) {
            out.failed = true;  // whatever went wrong stays on this tile
        }
        out.cancelled = cancelled->load();
        return out;
    };
    auto* watcher = new QFutureWatcher<JobOutput>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, cancelled, sheet, side] {
        watcher->deleteLater();
        auto it = jobs_.find(key);
        // Comparing the flags tells two jobs for one tile apart. If the tile left the view and
        // came back, the key is there again but belongs to the newer job, which this result must
        // not remove.
        if (it == jobs_.end() || it->cancelled != cancelled) return;  // cancelled, perhaps started again
        const qreal jobRatio = it->pixelRatio;
        jobs_.erase(it);
        JobOutput out = watcher->result();
        if (jobRatio != imagesRatio_) {
            emit changed();  // drawn for another screen: drawn again for this one
            return;
        }
        finishJob(key, std::move(out), sheet, side);
    });
    // Entered before the future is set, because the finished handler drops a result whose job it
    // cannot find.
    jobs_.insert(key, Job{cancelled, watcher, dpr});
    ++started_;
    watcher->setFuture(runOnMapWorkers(std::move(work)));
}

// Sides above 512 or not above 0 fall back to 256, which bounds the size of an image.
double VectorTileLayer::drawSide() const {
    const double side = tileSide();
    return side > 0 && side <= 512 ? side : 256;
}

// Stores decoded tiles first, whatever became of the drawing, so that another attempt starts from
// them.
void VectorTileLayer::finishJob(quint64 key, JobOutput out, int sheet, double side) {
    // Unpacks the tile key: zoom above bit 58, then 29 bits each for column and row. Zoom 3,
    // column 5, row 2 is (3 << 58) + (5 << 29) + 2.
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
        // Images are weighed in KiB, and even the smallest counts as 1 so that it is not free.
        const qsizetype kib = std::max<qsizetype>(1, out.image.sizeInBytes() / 1024);
        images_.insert(key, new CachedImage{std::move(out.image), sheet, side}, kib);
        if (out.symbols) symbols_.insert(key, new std::shared_ptr<const vt::TileSymbols>(out.symbols));
    }
    emit changed();
}

// The worker is not waited for. It notices the flag when it next looks, and its late result finds
// no job and is dropped.
void VectorTileLayer::cancel(quint64 key) {
    auto it = jobs_.find(key);
    if (it == jobs_.end()) return;
    it->cancelled->store(true);
    jobs_.erase(it);
    ++cancelled_;
}

void VectorTileLayer::paintOver(QPainter& painter, const MapCamera& camera, qreal dpr, const TileCover& cover) {
    // Workers drawing tiles that this paint did not want any more are told to stop.
    std::set<quint64> wanted;
    for (const TileId& id : cover.wanted) wanted.insert(id.key());
    // Collected first, because cancel() erases from jobs_ and would upset the loop over it.
    std::vector<quint64> gone;
    for (auto it = jobs_.cbegin(); it != jobs_.cend(); ++it) {
        if (!wanted.count(it.key())) gone.push_back(it.key());
    }
    for (quint64 key : gone) cancel(key);

    // The labels of every tile in view, or of the ancestor standing in for it.
    LabelKey key;
    key.zoom = camera.zoom;
    key.pixelRatio = dpr;
    key.sheet = sheetGeneration_;
    std::vector<std::shared_ptr<const vt::TileSymbols>> symbols;
    std::set<quint64> seen;
    auto add = [&](const TileId& id) {
        if (!seen.insert(id.key()).second) return;
        if (auto* s = symbols_.object(id.key())) {
            // Only tiles with symbols at hand enter the key, so the key changes when more arrive
            // and a new pass is asked for.
            key.tiles.push_back(id.key());
            symbols.push_back(*s);
        }
    };
    for (const TileId& id : cover.wanted) add(id);
    for (const TileId& id : cover.standIns) add(id);
    requestLabels(std::move(key), std::move(symbols));
    drawLabels(painter, camera);
}

// Starts a placement pass unless the shown frame or the running pass already answers this key. The
// old frame stays on screen until the new one is ready.
void VectorTileLayer::requestLabels(LabelKey key, std::vector<std::shared_ptr<const vt::TileSymbols>> symbols) {
    if (frameKey_ == key || labelJobKey_ == key) return;
    if (labelJobKey_) return;  // one pass at a time; the next paint asks again for what it then shows
    labelJobKey_ = key;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    labelJobCancelled_ = cancelled;
    std::shared_ptr<const vt::SpriteIndex> index;
    QImage atlas;
    if (const Sheet* sheet = sheetFor(key.pixelRatio)) index = sheet->index, atlas = sheet->atlas;
    // Everything is captured by value, so the pass can run on after the layer is gone.
    auto work = [theme = style_->theme, symbols = std::move(symbols), zoom = key.zoom, dpr = key.pixelRatio, index,
                 atlas, cancelled]() {
        try {
            return std::make_shared<const vt::LabelFrame>(vt::placeLabels(
                *theme, symbols, zoom, dpr, index.get(), atlas.isNull() ? nullptr : &atlas, cancelled.get()));
        } catch (...) {
            return std::shared_ptr<const vt::LabelFrame>();  // no labels this time
        }
    };
    auto* watcher = new QFutureWatcher<std::shared_ptr<const vt::LabelFrame>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, cancelled] {
        watcher->deleteLater();
        if (cancelled->load()) return;
        // Frees the slot before changed(), so the repaint can start the next pass if the view has
        // moved meanwhile.
        labelJobKey_.reset();
        labelJobCancelled_.reset();
        if (auto frame = watcher->result()) {
            frame_ = frame;
            frameKey_ = key;
        }
        emit changed();
    });
    watcher->setFuture(runOnMapWorkers(std::move(work)));
}

void VectorTileLayer::drawLabels(QPainter& painter, const MapCamera& camera) {
    if (!frame_) {
        labelsShown_.clear();
        return;
    }
    // Placed at the frame's zoom; while the camera zooms away from it they scale with the map.
    const double ratio = std::exp2(camera.zoom - frame_->zoom);
    const QRectF view(QPointF(0, 0), camera.viewport);
    QSet<size_t> shown;
    painter.save();
    // At the frame's own zoom images are drawn unscaled and need no smoothing.
    if (ratio != 1) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& label : frame_->labels) {
        // The anchor follows the camera exactly, while size and offset are scaled, so a label
        // keeps its position relative to its place on the map.
        const QPointF at = camera.toScreen(label.anchor);
        const QSizeF size = label.image.deviceIndependentSize() * ratio;
        const QRectF target(at + label.offset * ratio, size);
        if (!target.intersects(view)) continue;
        // The same label in the next pass's frame: its text, its icon and where it stands.
        const size_t id = qHashMulti(0, label.text, label.icon, qint64(std::llround(label.anchor.x() * 1e9)),
                                     qint64(std::llround(label.anchor.y() * 1e9)));
        // A label cut by the edge of the view is drawn only if the last paint showed it. Labels
        // thus slide out smoothly, but new ones do not appear half cut off.
        if (!view.contains(target) && !labelsShown_.contains(id)) continue;
        shown.insert(id);
        if (ratio == 1) painter.drawImage(target.topLeft(), label.image);
        else painter.drawImage(target, label.image);
    }
    painter.restore();
    // Holds just this paint's labels, so one that has left the view must fit in whole before it
    // shows again.
    labelsShown_ = std::move(shown);
}

}  // namespace ui
