#pragma once

#include "ui/map/map_view.h"
#include "ui/map/vector/vector_tile_layer.h"

#include <QCoro/QCoroTask>
#include <QLabel>

#include <exception>
#include <functional>
#include <memory>

namespace ui {

// The base map's style: the public OpenMapTiles style with its labels in English or Latin
// script, loaded and rewritten once per run for every map.
class EnglishMapStyle {
public:
    using Style = std::shared_ptr<const LoadedMapStyle>;
    using Done = std::function<void(Style style, std::exception_ptr error)>;

    // The style once a load has succeeded; it is never replaced.
    static Style cached();
    // Calls `done` with the style, or with the load's error. Every caller during one load shares
    // it; after a failure the next call starts a new one. `done` may run before this returns.
    static void load(Done done);
    static QCoro::Task<Style> load();

    // The style document with other sources' layers dropped and name labels in English or Latin
    // script. Throws FormatException when "layers" or "sources" is missing or of the wrong kind.
    static foundation::Json englishStyle(const foundation::Json& style);

    // Forgets the cached style, for tests that load again.
    static void resetForTesting();

private:
    static QCoro::Task<void> runLoad();
    static QCoro::Task<Style> loadOnce();
};

// The base map of every kit map: the vector style when it loads, raster tiles when it failed,
// nothing while it loads. A layer that fell back to raster stays raster.
class BaseMapLayer : public MapLayer {
    Q_OBJECT
public:
    explicit BaseMapLayer(QObject* parent = nullptr);
    void paint(QPainter& painter, const MapCamera& camera, qreal devicePixelRatio) override;

    bool isVector() const { return vector_ != nullptr; }
    VectorTileLayer* vectorLayer() const { return vector_; }
    bool isRaster() const { return raster_ != nullptr; }
    // The raster tiles' URL template.
    static QString rasterTemplate();
    // Whether every tile in view failed to load at the last paint: the map has nothing to show.
    bool unavailable() const;

signals:
    void unavailableChanged(bool unavailable);

private:
    void useStyle(EnglishMapStyle::Style style);
    void useRaster();

    VectorTileLayer* vector_ = nullptr;
    RasterTileLayer* raster_ = nullptr;
};

// "© OpenFreeMap © OpenMapTiles © OpenStreetMap contributors", at a map's bottom right.
class MapAttribution : public QLabel {
    Q_OBJECT
public:
    explicit MapAttribution(QWidget* parent = nullptr);
};

}  // namespace ui
