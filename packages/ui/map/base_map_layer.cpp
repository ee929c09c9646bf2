/*
 * Loads one map style for the whole process and draws each base map from it, or from raster tiles
 * when the load fails. A new layer takes the cached style at once or queues a callback; the first
 * queued callback starts the load and later ones join it. The load fetches the style document,
 * rewrites its labels, then fetches the tile description and the icon index in turn. When it ends,
 * the shared state is updated first and the callbacks run after, each making its layer choose
 * vector or raster for good.
 */
#include "ui/map/base_map_layer.h"

#include "ui/map/map_network.h"
#include "ui/map/map_settings.h"
#include "ui/tokens/app_colors.h"

#include "foundation/core/json.h"
#include "foundation/events/app_errors.h"
#include "foundation/net/user_agent.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ui {

namespace {

using foundation::FormatException;
using foundation::Json;

// The load state shared by all callers. Waiters are held only while a load runs; a failed load
// leaves the style null, so the next call tries again.
struct Shared {
    EnglishMapStyle::Style style;
    bool running = false;
    std::vector<EnglishMapStyle::Done> waiters;
};

Shared& shared() {
    static Shared s;
    return s;
}

// The member at the end of a path of keys, or null where the path breaks.
template <class... Keys>
const Json* member(const Json& object, const char* key, Keys... rest) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    // A JSON null at the end counts as missing. The pointer leads into the given document and is
    // valid only as long as that document lives.
    if constexpr (sizeof...(rest) == 0) return it->is_null() ? nullptr : &*it;
    else return member(*it, rest...);
}

// The URL is taken by value because the coroutine may suspend: a reference to the caller's
// temporary string would dangle after that.
QCoro::Task<Json> fetchJson(QString url) {
    const QByteArray bytes = co_await fetchMapBytes(QUrl(url), foundation::vepraUserAgent());
    co_return foundation::decodeJson(bytes, 128);
}

}  // namespace

EnglishMapStyle::Style EnglishMapStyle::cached() { return shared().style; }

// Clears only the stored style. A load already running still stores its result when it ends.
void EnglishMapStyle::resetForTesting() { shared().style.reset(); }

void EnglishMapStyle::load(Done done) {
    Shared& s = shared();
    if (s.style) {
        done(s.style, nullptr);
        return;
    }
    s.waiters.push_back(std::move(done));
    if (!s.running) {
        // Set before the call, because a QCoro task starts at once and may finish inside it. Set
        // afterwards, the flag would stay true and later callers would wait forever.
        s.running = true;
        runLoad();
    }
}

QCoro::Task<EnglishMapStyle::Style> EnglishMapStyle::load() {
    struct Outcome {
        bool finished = false;
        Style style;
        std::exception_ptr error;
    };
    auto out = std::make_shared<Outcome>();
    // Fired once the load ends; its time-out wakes this coroutine.
    auto wake = std::make_shared<QTimer>();
    wake->setSingleShot(true);
    load([out, wake](Style style, std::exception_ptr error) {
        out->style = std::move(style);
        out->error = error;
        out->finished = true;
        // The zero timer resumes the coroutine from the event loop instead of from inside the
        // waiter loop in runLoad. If the callback ran before load returned, the finished flag
        // skips the wait, as the time-out is then not needed.
        wake->start(0);
    });
    if (!out->finished) co_await qCoro(wake.get(), &QTimer::timeout);
    if (out->error) std::rethrow_exception(out->error);
    co_return out->style;
}

QCoro::Task<void> EnglishMapStyle::runLoad() {
    Style style;
    std::exception_ptr error;
    try {
        style = co_await loadOnce();
    } catch (...) {
        error = std::current_exception();
    }
    Shared& s = shared();
    s.running = false;
    if (style) s.style = style;
    // The list is moved out, with the flag and style already updated, because a callback may call
    // load again. That call then gets the cached style at once, or after a failure starts a new
    // load, without changing the list being walked here.
    auto waiters = std::move(s.waiters);
    s.waiters.clear();
    for (auto& done : waiters) {
        // One throwing callback is reported and the others still run, so no map is left waiting.
        try {
            done(style, error);
        } catch (...) {
            foundation::reportCurrent(QStringLiteral("map"));
        }
    }
}

QCoro::Task<EnglishMapStyle::Style> EnglishMapStyle::loadOnce() {
    const QString base = MapSettings::current().styleServiceBase;
    const Json document = co_await fetchJson(base + QStringLiteral("/styles/liberty"));
    if (!document.is_object()) throw FormatException(QStringLiteral("The map style is not a JSON object"));
    const Json english = englishStyle(document);

    const Json* source = member(english, "sources", "openmaptiles");
    const Json* tileJsonUrl = source ? member(*source, "url") : nullptr;
    if (!tileJsonUrl || !tileJsonUrl->is_string()) {
        throw FormatException(QStringLiteral("The map style's openmaptiles source has no tile description URL"));
    }
    const Json tileJson = co_await fetchJson(QString::fromStdString(tileJsonUrl->get<std::string>()));
    const Json* tiles = member(tileJson, "tiles");
    if (!tiles || !tiles->is_array() || tiles->empty() || !tiles->front().is_string()) {
        throw FormatException(QStringLiteral("The tile description has no tile URL"));
    }
    const QString tileTemplate = QString::fromStdString(tiles->front().get<std::string>());
    int maxZoom = 14;
    if (const Json* z = member(tileJson, "maxzoom")) {
        if (!z->is_number()) throw FormatException(QStringLiteral("The tile description's maxzoom is not a number"));
        // Clamped as a double before the cast, since converting an out-of-range double to int is
        // undefined. So 14.7 gives 14 and 30 gives 24; without the member it stays 14.
        maxZoom = int(std::clamp(std::trunc(z->get<double>()), 0.0, 24.0));
    }

    std::optional<MapSprites> sprites;
    if (const Json* spriteMember = member(english, "sprite")) {
        if (!spriteMember->is_string()) throw FormatException(QStringLiteral("The map style's sprite is not a text"));
        const QString sprite = QString::fromStdString(spriteMember->get<std::string>());
        // Only fetching and reading the icon index may fail quietly. A sprite member that is not a
        // text has already failed the whole load above.
        try {
            const Json index = co_await fetchJson(sprite + QStringLiteral(".json"));
            sprites = MapSprites{vt::SpriteIndex::read(index), QUrl(sprite + QStringLiteral(".png")), sprite};
        } catch (...) {
            sprites.reset();  // the map goes without icons
        }
    }

    auto loaded = std::make_shared<LoadedMapStyle>();
    loaded->theme = vt::MapTheme::read(english);
    loaded->providers["openmaptiles"] = VectorTileProvider{tileTemplate, maxZoom, foundation::vepraUserAgent()};
    loaded->sprites = std::move(sprites);
    co_return loaded;
}

Json EnglishMapStyle::englishStyle(const Json& style) {
    if (!style.is_object()) throw FormatException(QStringLiteral("The map style is not a JSON object"));
    if (!style.contains("layers") || !style["layers"].is_array()) {
        throw FormatException(QStringLiteral("The map style has no list of layers"));
    }
    if (!style.contains("sources") || !style["sources"].is_object()) {
        throw FormatException(QStringLiteral("The map style has no sources"));
    }
    Json layers = Json::array();
    for (const Json& layer : style["layers"]) {
        if (!layer.is_object()) throw FormatException(QStringLiteral("A map style layer is not an object"));
        // Layers without a source, such as a plain background, are kept; only those naming another
        // source go.
        if (layer.contains("source") && layer["source"] != "openmaptiles") continue;
        const Json* layout = layer.contains("layout") ? &layer["layout"] : nullptr;
        if (layout && !layout->is_null() && !layout->is_object()) {
            throw FormatException(QStringLiteral("A map style layer's layout is not an object"));
        }
        // The label expression is searched in its serialized form, so both "{name:latin}" and
        // ["get", "name"] match whatever their nesting. A field such as "{ref}" does not mention a
        // name and stays as it is. Matching labels show name:en, or name:latin where that is null.
        if (layout && layout->is_object() && layout->contains("text-field") && !(*layout)["text-field"].is_null() &&
            (*layout)["text-field"].dump().find("name") != std::string::npos) {
            Json copy = layer;
            copy["layout"]["text-field"] =
                Json::array({"coalesce", Json::array({"get", "name:en"}), Json::array({"get", "name:latin"})});
            layers.push_back(std::move(copy));
        } else {
            layers.push_back(layer);
        }
    }
    Json metadata = Json::object();
    if (style.contains("metadata") && style["metadata"].is_object()) {
        for (auto it = style["metadata"].begin(); it != style["metadata"].end(); ++it) metadata[it.key()] = it.value();
    }
    metadata["version"] = "en-3";
    Json sources = Json::object();
    // A missing openmaptiles source leaves the list empty without an error here; loadOnce then
    // throws when it looks for the tile description URL.
    if (style["sources"].contains("openmaptiles")) sources["openmaptiles"] = style["sources"]["openmaptiles"];
    // Starting from a full copy keeps the other top-level members, among them the sprite address
    // that loadOnce reads from this result.
    Json out = style;
    out["id"] = "vepra-english";
    out["metadata"] = std::move(metadata);
    out["sources"] = std::move(sources);
    out["layers"] = std::move(layers);
    return out;
}

BaseMapLayer::BaseMapLayer(QObject* parent) : MapLayer(parent) {
    if (auto style = EnglishMapStyle::cached()) {
        useStyle(style);
        return;
    }
    // The layer may be deleted while the load runs, for instance when tiles are switched off. The
    // guarded pointer then turns null, and a failure is still logged and reported.
    QPointer<BaseMapLayer> self(this);
    EnglishMapStyle::load([self](EnglishMapStyle::Style style, std::exception_ptr error) {
        if (error) {
            const QString text = foundation::describeException(error);
            std::fprintf(stderr, "Vepra: vector map style failed (%s); raster\n", text.toLocal8Bit().constData());
            reportMapFailure(error, QUrl(MapSettings::current().styleServiceBase));
            if (self) self->useRaster();
            return;
        }
        if (self) self->useStyle(style);
    });
}

QString BaseMapLayer::rasterTemplate() {
    return MapSettings::current().rasterTileBase + QStringLiteral("/{z}/{x}/{y}.png");
}

void BaseMapLayer::useStyle(EnglishMapStyle::Style style) {
    // The first choice stands: once either layer exists, neither this method nor useRaster adds a
    // second.
    if (vector_ || raster_) return;
    vector_ = new VectorTileLayer(std::move(style), this);
    connect(vector_, &MapLayer::changed, this, &MapLayer::changed);
    connect(vector_, &TileGridLayer::allTilesFailedChanged, this, &BaseMapLayer::unavailableChanged);
    emit changed();
}

void BaseMapLayer::useRaster() {
    if (vector_ || raster_) return;
    const MapSettings& settings = MapSettings::current();
    raster_ = new RasterTileLayer(rasterTemplate(),
                                  foundation::vepraUserAgent() + QLatin1Char(' ') + settings.packageId, 19, this);
    connect(raster_, &MapLayer::changed, this, &MapLayer::changed);
    connect(raster_, &TileGridLayer::allTilesFailedChanged, this, &BaseMapLayer::unavailableChanged);
    emit changed();
}

bool BaseMapLayer::unavailable() const {
    if (vector_) return vector_->allTilesFailed();
    // False while neither layer exists, so a map still waiting for its style does not count as
    // unavailable.
    return raster_ && raster_->allTilesFailed();
}

void BaseMapLayer::paint(QPainter& painter, const MapCamera& camera, qreal dpr) {
    if (vector_) vector_->paint(painter, camera, dpr);
    else if (raster_) raster_->paint(painter, camera, dpr);
}

MapAttribution::MapAttribution(QWidget* parent) : QLabel(parent) {
    setText(QStringLiteral("© OpenFreeMap  © OpenMapTiles  © OpenStreetMap contributors"));
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-size: 11px;"
                                 " padding: 2px 6px; border-top-left-radius: 6px; }")
                      .arg(AppColors::rgba(AppColors::white, 200), AppColors::hex(AppColors::muted)));
    // Fixed, so the credits keep their order when the application itself runs right to left.
    setLayoutDirection(Qt::LeftToRight);
}

}  // namespace ui
