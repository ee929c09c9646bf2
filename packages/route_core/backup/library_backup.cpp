#include "route_core/backup/library_backup.h"

#include "foundation/core/ids.h"
#include "foundation/core/json.h"
#include "foundation/core/zip_archive.h"
#include "foundation/events/app_errors.h"

#include <set>

namespace route_core {
namespace {

const QString kManifest = QStringLiteral("vepra-backup.json");
const QString kPlaces = QStringLiteral("places.json");

void reportSkipped(const QString& entry, const QString& reason) {
    AppErrors::report(FormatException(QStringLiteral("Backup entry \"%1\" skipped: %2").arg(entry, reason)),
                      std::nullopt, QStringLiteral("backup"));
}

// Builds the value as the library's own reader does, charging what each piece costs once built to
// the read's budget: decoded JSON takes many times its text, and a small archive can hold a lot of
// text. A rough figure per value (the node, its slot, the container's spare room) is enough.
class BudgetedDom {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
    static constexpr std::int64_t kValueCost = 64;
    static constexpr int kMaxDepth = 64;

    BudgetedDom(Json& result, std::int64_t& budget, std::int64_t limit)
        : dom_(result), budget_(budget), limit_(limit) {}

    bool null() { return charge(0) && dom_.null(); }
    bool boolean(bool v) { return charge(0) && dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return charge(0) && dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return charge(0) && dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return charge(0) && dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return charge(v.size()) && dom_.string(v); }
    bool binary(Json::binary_t& v) { return charge(v.size()) && dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(Json::string_t& v) { return charge(v.size()) && dom_.key(v); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw FormatException(jsonErrorMessage(e));
    }

private:
    bool charge(std::size_t text) {
        budget_ -= kValueCost + static_cast<std::int64_t>(text);
        if (budget_ < 0) {
            throw FormatException(QStringLiteral("Backup too large to read (over %1 MiB once read)").arg(limit_ >> 20));
        }
        return true;
    }
    bool enter() {
        if (++depth_ > kMaxDepth) throw FormatException(QStringLiteral("JSON nested too deeply"));
        return charge(0);
    }

    Dom dom_;
    std::int64_t& budget_;
    std::int64_t limit_;
    int depth_ = 0;
};

Json decodeWithin(const QByteArray& bytes, std::int64_t& budget, std::int64_t limit) {
    Json result;
    BudgetedDom dom(result, budget, limit);
    Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &dom);
    return result;
}

QString versionText(const Json& manifest) {
    auto it = manifest.find("version");
    if (it == manifest.end() || it->is_null()) return QStringLiteral("null");
    if (it->is_string()) return fromStdString(it->get_ref<const std::string&>());
    return fromStdString(it->dump());
}

// What a route of a backup keeps in memory once read, beside its source: charged to the read's
// budget in place of its decoded metadata, which is dropped once the route is made.
std::int64_t keptCost(const SavedRoute& route) {
    const auto points = static_cast<std::int64_t>(route.preview.size() + route.stops.size());
    const auto text = static_cast<std::int64_t>(route.id.size() + route.name.size() + route.fileName.size());
    return static_cast<std::int64_t>(sizeof(SavedRoute) + sizeof(BackupRoute)) +
           points * static_cast<std::int64_t>(sizeof(GeoPoint)) + 2 * text;
}

// Room in the read's budget for the manifest, the places and the one route's metadata being
// read at the moment (its text and decoded values).
constexpr std::int64_t kMetaReadCost = 1024 * 1024;

// Refuses a backup of that many routes, whose sources take `sourceBytes` and whose routes keep
// `keptBytes` once read, when read() with these limits would refuse it.
void checkFits(std::int64_t routes, std::int64_t sourceBytes, std::int64_t keptBytes,
               const LibraryBackup::Limits& limits) {
    if (2 * routes + 2 > limits.maxEntries) {
        throw StateError(QStringLiteral("The library has %1 routes; a backup holds at most %2.")
                             .arg(routes)
                             .arg((limits.maxEntries - 2) / 2));
    }
    // What the read charges for the sources, for what each route keeps, and the room above.
    if (sourceBytes + keptBytes + kMetaReadCost > limits.maxTotalBytes) {
        throw StateError(QStringLiteral("The library's route files take %1 MiB; a backup holds at most %2 MiB.")
                             .arg(sourceBytes >> 20)
                             .arg(std::max<std::int64_t>(0, limits.maxTotalBytes - keptBytes - kMetaReadCost) >> 20));
    }
}

}  // namespace

void LibraryBackup::checkWritable(const std::vector<SavedRoute>& routes, const Limits& limits) {
    std::int64_t sourceBytes = 0;
    std::int64_t keptBytes = 0;
    for (const SavedRoute& r : routes) {
        sourceBytes += r.sizeBytes;
        keptBytes += keptCost(r);
    }
    checkFits(static_cast<std::int64_t>(routes.size()), sourceBytes, keptBytes, limits);
}

void LibraryBackup::checkWritable(const std::vector<SavedRoute>& routes) { checkWritable(routes, Limits{}); }

QByteArray LibraryBackup::write(const DateTime& createdAt, const std::vector<Place>& places,
                                const std::vector<BackupRoute>& routes) {
    std::int64_t sourceBytes = 0;
    std::int64_t keptBytes = 0;
    for (const BackupRoute& r : routes) {
        sourceBytes += r.bytes.size();
        keptBytes += keptCost(r.route);
    }
    checkFits(static_cast<std::int64_t>(routes.size()), sourceBytes, keptBytes, Limits{});
    Json manifest = Json::object();
    manifest["version"] = kVersion;
    manifest["createdAt"] = toStdString(createdAt.toIso8601());
    manifest["routes"] = routes.size();
    manifest["places"] = places.size();
    Json placeList = Json::array();
    for (const Place& p : places) placeList.push_back(p.toMap());

    ZipWriter zip;
    zip.add(kManifest, encodeJson(manifest));
    zip.add(kPlaces, encodeJson(placeList));
    for (const BackupRoute& r : routes) {
        const QString folder = QStringLiteral("routes/") + r.route.id + QLatin1Char('/');
        zip.add(folder + QStringLiteral("meta.json"), encodeJson(r.route.toMap()));
        zip.add(folder + QStringLiteral("source.") + routeFormatExtension(r.route.format), r.bytes);
    }
    return zip.finish();
}

BackupContents LibraryBackup::read(const QByteArray& bytes, const Limits& limits) {
    std::unique_ptr<ZipReader> zip;
    try {
        zip = std::make_unique<ZipReader>(bytes);
    } catch (const FormatException&) {
        throw FormatException(QStringLiteral("Not a Vepra backup (not a zip file)"));
    }
    const auto manifestAt = zip->find(kManifest);
    if (!manifestAt) throw FormatException(QStringLiteral("Not a Vepra backup"));
    if (zip->names().size() > limits.maxEntries) {
        throw FormatException(QStringLiteral("Backup has too many entries (%1)").arg(zip->names().size()));
    }
    // One budget for what is inflated and for what the JSON entries become once decoded.
    std::int64_t budget = limits.maxTotalBytes;
    auto readEntry = [&](std::int64_t index) {
        try {
            return zip->read(index, budget);
        } catch (const FormatException& e) {
            throw FormatException(QStringLiteral("Backup cannot be read: ") + e.message());
        }
    };
    auto readJson = [&](std::int64_t index) { return decodeWithin(readEntry(index), budget, limits.maxTotalBytes); };

    const Json manifest = readJson(*manifestAt);
    if (!manifest.is_object()) throw JsonFieldException(QStringLiteral("The backup manifest is not a JSON object"));
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_number_integer() ||
        (version->is_number_unsigned() ? version->get<std::uint64_t>() > kVersion
                                       : version->get<std::int64_t>() > kVersion)) {
        throw FormatException(QStringLiteral("Made by a newer Vepra (backup version ") + versionText(manifest) +
                              QStringLiteral(")"));
    }

    BackupContents contents;
    const auto placesAt = zip->find(kPlaces);
    const Json placeList = placesAt ? readJson(*placesAt) : Json::array();
    if (!placeList.is_array()) throw JsonFieldException(QStringLiteral("The backup's places are not a JSON array"));
    for (const Json& item : placeList) {
        if (item.is_object()) contents.places.push_back(Place::fromMap(item));
    }

    std::set<QString> ids;
    const QStringList& names = zip->names();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QStringList parts = names[i].split(QLatin1Char('/'));
        if (parts.size() != 3 || parts[0] != QLatin1String("routes") || parts[2] != QLatin1String("meta.json"))
            continue;
        const QString& folder = parts[1];
        // Checked before anything of the route is read: a name like routes/../meta.json or an
        // identifier like ../x must never become a folder of the library.
        if (!isSafeIdentifier(folder)) {
            reportSkipped(names[i], QStringLiteral("the folder is not a route id"));
            continue;
        }
        const std::int64_t before = budget;
        SavedRoute route;
        {
            const Json map = readJson(i);
            if (!map.is_object())
                throw JsonFieldException(QStringLiteral("Route metadata is not a JSON object: ") + names[i]);
            route = SavedRoute::fromMap(map);
        }
        // The metadata's text and decoded values are gone now; what stays is the route made of it.
        budget = before - keptCost(route);
        if (budget < 0) {
            throw FormatException(
                QStringLiteral("Backup too large to read (over %1 MiB once read)").arg(limits.maxTotalBytes >> 20));
        }
        if (!isSafeIdentifier(route.id)) {
            reportSkipped(names[i], QStringLiteral("\"id\" is not a route id"));
            continue;
        }
        const auto sourceAt = zip->find(QStringLiteral("routes/") + folder + QStringLiteral("/source.") +
                                        routeFormatExtension(route.format));
        if (!sourceAt) continue;
        if (!ids.insert(route.id).second) {
            reportSkipped(names[i], QStringLiteral("another route has the id ") + route.id);
            continue;
        }
        contents.routes.push_back(BackupRoute{readEntry(*sourceAt), std::move(route)});
    }
    return contents;
}

bool LibraryBackup::isBackup(const QByteArray& bytes) noexcept {
    try {
        ZipReader zip(bytes);
        return zip.find(kManifest).has_value();
    } catch (...) {
        return false;
    }
}

QString LibraryBackup::fileName(const DateTime& time) {
    return QStringLiteral("Vepra backup ") + time.toIso8601().left(10) + QStringLiteral(".zip");
}

}  // namespace route_core
