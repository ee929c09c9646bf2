#pragma once

#include "map_test_support.h"
#include "testing/corpus.h"

#include <QFile>

namespace map_test {

// The corpus liberty style as its service publishes it, with its sprites and the two real
// OpenMapTiles tiles, served from a loopback server that stands in for the service's host.
class LibertyServerFixture : public MapServerFixture {
public:
    void SetUp() override {
        VEPRA_SKIP_WITHOUT_CORPUS();
        MapServerFixture::SetUp();
    }

    static QByteArray corpus(const QString& relative) {
        QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The style with the service's host placeholder pointed at the loopback server.
    QByteArray libertyStyle() const {
        QByteArray text = corpus(QStringLiteral("openfreemap-styles/styles/liberty/style.json"));
        text.replace("https://__TILEJSON_DOMAIN__", QByteArray::fromStdString(base()));
        return text;
    }

    testing_support::FakeReply answer(const testing_support::RecordedRequest& r) override {
        using testing_support::FakeReply;
        if (r.path == QStringLiteral("/styles/liberty")) {
            if (styleStatus != 200) return FakeReply::text(styleStatus, "unavailable");
            return FakeReply::json(200, styleBytes ? *styleBytes : libertyStyle());
        }
        if (r.path == QStringLiteral("/planet")) {
            Json tiles = Json::object();
            tiles["tiles"] = Json::array({base() + "/planet/{z}/{x}/{y}.pbf"});
            tiles["maxzoom"] = 14;
            return FakeReply::json(200, QByteArray::fromStdString(tiles.dump()));
        }
        if (r.path.startsWith(QStringLiteral("/sprites/ofm_f384/"))) {
            const QByteArray bytes = corpus(QStringLiteral("openfreemap-styles") + r.path);
            if (bytes.isEmpty()) return FakeReply::text(404, "missing");
            FakeReply reply = FakeReply::text(200, bytes);
            reply.contentType = r.path.endsWith(QStringLiteral(".png")) ? "image/png" : "application/json";
            return reply;
        }
        if (r.path.startsWith(QStringLiteral("/planet/"))) {
            QByteArray bytes;  // an empty tile: nothing mapped there
            if (r.path == QStringLiteral("/planet/13/2101/3044.pbf"))
                bytes = corpus(QStringLiteral("omt-tiles/omt-13-2101-3044.mvt"));
            if (r.path == QStringLiteral("/planet/14/9384/9577.pbf"))
                bytes = corpus(QStringLiteral("omt-tiles/omt-14-9384-9577.mvt"));
            FakeReply reply = FakeReply::text(200, bytes);
            reply.contentType = "application/x-protobuf";
            return reply;
        }
        return MapServerFixture::answer(r);
    }

    std::optional<QByteArray> styleBytes;  // another style document instead of the corpus one
};

// The centre of tile (z, x, y).
inline GeoPoint tileCentre(int z, int x, int y) {
    const double n = double(1 << z);
    return ui::mercator::unproject(QPointF((x + 0.5) / n, (y + 0.5) / n));
}

}  // namespace map_test
