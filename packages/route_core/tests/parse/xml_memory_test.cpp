// What the XML reader takes from libxml2 it gives back, whatever the file: every block the
// library allocates during a read is freed by the read's end.
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/route_parser.h"
#include "testing/zip_maker.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

using namespace route_core;

namespace {

// The blocks libxml2 holds that it took while the counting was on.
struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<void*> live;
};

LiveBlocks& blocks() {
    static LiveBlocks b;
    return b;
}

void* countedMalloc(size_t size) {
    void* p = std::malloc(size);
    if (p) {
        std::lock_guard guard(blocks().lock);
        blocks().live.insert(p);
    }
    return p;
}

void countedFree(void* p) {
    if (!p) return;
    {
        std::lock_guard guard(blocks().lock);
        blocks().live.erase(p);
    }
    std::free(p);
}

void* countedRealloc(void* p, size_t size) {
    void* q = std::realloc(p, size);
    if (q) {
        std::lock_guard guard(blocks().lock);
        if (p) blocks().live.erase(p);
        blocks().live.insert(q);
    }
    return q;
}

char* countedStrdup(const char* s) {
    const size_t n = std::strlen(s) + 1;
    auto* out = static_cast<char*>(countedMalloc(n));
    if (out) std::memcpy(out, s, n);
    return out;
}

// The blocks a read left behind. Blocks taken before the counting began are freed as usual.
size_t blocksLeftBy(const QByteArray& bytes, const QString& fileName) {
    xmlFreeFunc oldFree = nullptr;
    xmlMallocFunc oldMalloc = nullptr;
    xmlReallocFunc oldRealloc = nullptr;
    xmlStrdupFunc oldStrdup = nullptr;
    xmlMemGet(&oldFree, &oldMalloc, &oldRealloc, &oldStrdup);
    blocks().live.clear();
    xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
    try {
        (void)parseRouteFile(bytes, fileName);
    } catch (const RouteParseException&) {
    }
    // The library keeps the last error it met until the next one; that record is not the read's.
    xmlResetLastError();
    xmlMemSetup(oldFree, oldMalloc, oldRealloc, oldStrdup);
    std::lock_guard guard(blocks().lock);
    return blocks().live.size();
}

}  // namespace

TEST(XmlMemory, EveryReadGivesBackWhatTheXmlLibraryTook) {
    const QByteArray cut = R"(<!DOCTYPE k [<!ENTITY a SYSTEM "x"><!ENTITY b SYSTEM ")";
    const QByteArray track =
        R"(<gpx><trk><trkseg><trkpt lat="1" lon="1"/><trkpt lat="2" lon="2"/></trkseg></trk></gpx>)";
    const QByteArray kml =
        "<kml><Placemark><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark></kml>";
    const struct {
        const char* what;
        QByteArray bytes;
        const char* fileName;
    } cases[] = {
        {"a cut-off declaration of external entities, as GPX", cut, "a.gpx"},
        {"the same as KML", cut, "a.kml"},
        {"the same inside a KMZ", testing_support::makeZip({{QStringLiteral("doc.kml"), cut}}), "a.kmz"},
        {"a whole internal subset before a track", R"(<!DOCTYPE gpx [<!ENTITY a SYSTEM "x">]>)" + track, "a.gpx"},
        {"an internal entity before a placemark", R"(<!DOCTYPE kml [<!ENTITY a "b">]>)" + kml, "a.kml"},
        {"a track that is not well-formed", track.left(60), "a.gpx"},
        {"a plain track", track, "a.gpx"},
    };
    for (const auto& c : cases) {
        // The library sets up some tables of its own the first time a read needs them: the
        // second read of the same bytes must give back all it took.
        (void)blocksLeftBy(c.bytes, QString::fromLatin1(c.fileName));
        EXPECT_EQ(blocksLeftBy(c.bytes, QString::fromLatin1(c.fileName)), 0u) << c.what;
    }
}
