#pragma once

#include "ui/map/tile_layer.h"
#include "ui/map/vector/label_placer.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/sprite_index.h"
#include "ui/map/vector/vector_tile.h"
#include "ui/map/vector/vector_tile_renderer.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

template <class T>
class QFutureWatcher;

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

// Everything a worker needs to draw one tile; all of it immutable.
struct TileRenderJob {
    std::shared_ptr<const vt::MapTheme> theme;
    std::map<std::string, std::shared_ptr<const vt::VectorTile>> tiles;  // by source; null: none there
    vt::VectorTileRenderer::Target target;
    std::shared_ptr<const vt::SpriteIndex> sprites;
    QImage atlas;
};

struct VectorTileLayerOptions {
    // Draws one tile's fills and lines on a worker thread; it may stop early once `cancelled` is set.
    using Render = std::function<QImage(const TileRenderJob& job, const std::atomic_bool& cancelled)>;
    Render render;  // the vector tile renderer when empty
    // A tile that failed to load is asked for again after this, doubling up to `retryMost`.
    std::chrono::milliseconds retryFirst{1000};
    std::chrono::milliseconds retryMost{std::chrono::minutes(5)};
};

// Draws a loaded style's vector tiles; beyond a source's maximum zoom its deepest tiles are
// drawn enlarged. Painting only draws what is ready: a missing tile is fetched on the event loop
// and drawn by a worker, whose image arrives later and repaints the map. Tiles that left the view
// stop being drawn; tiles that failed are tried again with growing pauses. Labels and icons are
// placed by a worker in one pass over all the tiles in view, at the camera's own zoom, and drawn
// above the tiles; the sprite sheet for the screen's pixel ratio is fetched when first needed.
class VectorTileLayer : public TileGridLayer {
    Q_OBJECT
public:
    explicit VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, QObject* parent = nullptr);
    VectorTileLayer(std::shared_ptr<const LoadedMapStyle> style, VectorTileLayerOptions options,
                    QObject* parent = nullptr);
    ~VectorTileLayer() override;
    const std::shared_ptr<const LoadedMapStyle>& style() const { return style_; }

    // For tests: workers started, workers told to stop, workers running now.
    int jobsStarted() const { return started_; }
    int jobsCancelled() const { return cancelled_; }
    int jobsRunning() const;
    // The texts of the labels drawn now.
    QStringList placedLabels() const;
    // Whether the sprite sheet for a pixel ratio has arrived.
    bool hasSpriteSheet(qreal devicePixelRatio) const;

    // The pause before the given retry (1 for the first) of a failed tile.
    static std::chrono::milliseconds retryDelay(int attempt, const VectorTileLayerOptions& options);

protected:
    int tileZoom(double cameraZoom) const override;
    std::optional<QImage> tileImage(TileId id, qreal devicePixelRatio, bool request) override;
    bool tileFailed(TileId id) const override;
    void paintOver(QPainter& painter, const MapCamera& camera, qreal devicePixelRatio, const TileCover& cover) override;

private:
    struct Failure {
        int attempts = 0;
        qint64 retryAt = 0;  // on the layer's clock, ms
    };
    struct Source {
        std::string name;
        VectorTileProvider provider;
        QCache<quint64, std::shared_ptr<const vt::VectorTile>> tiles{24};
        QHash<quint64, QNetworkReply*> pending;
        QHash<quint64, Failure> failed;
    };
    struct JobOutput;
    struct Job {
        std::shared_ptr<std::atomic_bool> cancelled;
        QFutureWatcher<JobOutput>* watcher = nullptr;
        qreal pixelRatio = 1;
    };
    struct CachedImage {
        QImage image;
        int sheet = 0;      // the sprite sheets it was drawn with
        double side = 256;  // the logical size it was drawn for
    };
    struct Sheet {
        std::shared_ptr<const vt::SpriteIndex> index;
        QImage atlas;
        bool asked = false;
        bool failed = false;
    };
    // What a placement pass covers: the tiles' symbols, the zoom and the screen.
    struct LabelKey {
        std::vector<quint64> tiles;
        double zoom = 0;
        qreal pixelRatio = 1;
        int sheet = 0;
        bool operator==(const LabelKey&) const = default;
    };

    // Whether the source's tile is at hand; starts fetching it otherwise (unless it waits for a
    // retry). Fills `tile` with the decoded tile or `bytes` with bytes still to decode.
    bool sourceReady(Source& source, TileId id, std::shared_ptr<const vt::VectorTile>& tile, QByteArray& bytes);
    void fetch(Source& source, TileId id);
    void failed(Source& source, quint64 key);
    void scheduleRetry();
    void startJob(TileId id, qreal pixelRatio, TileRenderJob job, std::vector<std::pair<Source*, QByteArray>> undecoded,
                  int sheet);
    void finishJob(quint64 key, JobOutput output, int sheet, double side);
    // The size tiles are drawn at for this paint: the size they take on screen, so that painting
    // copies them unscaled, unless that is very large.
    double drawSide() const;
    void cancel(quint64 key);
    // The sheet a screen of this ratio draws with, asking for it the first time.
    const Sheet* sheetFor(qreal devicePixelRatio);
    QCoro::Task<void> loadSheet(int which);
    void requestLabels(LabelKey key, std::vector<std::shared_ptr<const vt::TileSymbols>> symbols);
    // Draws the labels in view. One that the view's edge would cut is drawn only if it was drawn
    // in the last paint: it leaves the view whole as the map moves, and never shows up cut.
    void drawLabels(QPainter& painter, const MapCamera& camera);

    std::shared_ptr<const LoadedMapStyle> style_;
    VectorTileLayerOptions options_;
    std::vector<std::unique_ptr<Source>> sources_;
    QCache<quint64, CachedImage> images_{96 * 1024};  // cost in KiB
    QCache<quint64, std::shared_ptr<const vt::TileSymbols>> symbols_{512};
    Sheet sheets_[2];  // 1x and 2x
    int sheetGeneration_ = 0;
    std::optional<LabelKey> frameKey_;
    std::shared_ptr<const vt::LabelFrame> frame_;
    QSet<size_t> labelsShown_;  // the labels the last paint drew
    std::optional<LabelKey> labelJobKey_;
    std::shared_ptr<std::atomic_bool> labelJobCancelled_;
    qreal imagesRatio_ = 1;
    QHash<quint64, Job> jobs_;
    QElapsedTimer clock_;
    QTimer retryTimer_;
    int started_ = 0;
    int cancelled_ = 0;
};

}  // namespace ui
