/*
 * Picks the main KML entry out of a zip held in memory and streams it into KmlParser::read.
 * KmzParser::parse opens the archive, checks the entry count and chooses an entry; EntryStream
 * then inflates and repairs it on demand as the XML reader pulls. Refusals raised here are
 * RouteParseException, and the smart pointers release the zip handles while it unwinds.
 */
#include "route_core/parse/kmz_parser.h"

#include "route_core/parse/kml_parser.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/utf8_text.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace route_core {
namespace {

[[noreturn]] void notKmz() {
    throw RouteParseException(QStringLiteral("This file is not a valid KMZ"),
                              {QStringLiteral("a file that is not a zip archive")},
                              {QStringLiteral("a zip with doc.kml inside")});
}

[[noreturn]] void tooLarge(const QString& found, const QString& expected) {
    throw RouteParseException(QStringLiteral("This KMZ is too large"), {found}, {expected});
}

// Whole mebibytes read as MiB, the rest as bytes: 268435456 gives "256 MiB", 1500 gives "1500
// bytes".
QString sizeText(long long bytes) {
    if (bytes % (1024 * 1024) == 0) return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

// Discards rather than closes: nothing is to be written back.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The main entry inflated piece by piece straight into the XML reader, repaired as decodeText
// repairs text: the KML is never held whole, and the cap stops a bomb as soon as it is passed.
class EntryStream {
public:
    EntryStream(zip_file_t* file, long long maxBytes) : file_(file), maxBytes_(maxBytes) {}

    // Returning 0 means the end of the entry, so a refill that yields no text must not end the
    // pull. That happens when the bytes so far are too few to check for a mark, or hold only a cut
    // sequence; the loop then reads on.
    size_t pull(char* into, size_t size) {
        while (at_ == out_.size()) {
            if (ended_) return 0;
            refill();
        }
        const size_t n = std::min(size, out_.size() - at_);
        std::memcpy(into, out_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    void refill() {
        out_.clear();
        at_ = 0;
        char buffer[1 << 16];
        const zip_int64_t n = zip_fread(file_, buffer, sizeof buffer);
        if (n < 0) notKmz();
        // Counts inflated bytes before repair, so the cap does not depend on the sizes the archive
        // declares. An entry of exactly maxBytes_ passes.
        inflated_ += n;
        if (inflated_ > maxBytes_)
            tooLarge(QStringLiteral("a KML entry over ") + sizeText(maxBytes_),
                     QStringLiteral("at most ") + sizeText(maxBytes_) + QStringLiteral(" of KML"));
        // A read of zero bytes still goes through the repair below, so that a sequence cut off by
        // the end of the entry is settled rather than left pending.
        const bool last = n == 0;
        pending_.append(buffer, static_cast<size_t>(n));
        size_t skip = 0;
        if (!markChecked_) {
            // The mark is three bytes and may arrive split, so fewer are held back until more come
            // or the entry ends.
            if (pending_.size() < 3 && !last) return;
            markChecked_ = true;
            if (pending_.rfind("\xEF\xBB\xBF", 0) == 0) skip = 3;
        }
        const size_t used = parse::repairUtf8(pending_.data() + skip, pending_.size() - skip, last, out_);
        // Removes the mark and what the repair consumed; the remainder is joined to the next
        // piece.
        pending_.erase(0, skip + used);
        if (last) ended_ = true;
    }

    zip_file_t* file_;
    long long maxBytes_;
    long long inflated_ = 0;
    bool markChecked_ = false;
    bool ended_ = false;
    std::string pending_;  // bytes of a sequence cut by the end of the last piece
    std::string out_;
    size_t at_ = 0;
};

}  // namespace

GeoRoute KmzParser::parse(const QByteArray& bytes, const QString& fallbackName, const KmzLimits& limits) {
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') notKmz();

    zip_error_t error;
    zip_error_init(&error);
    // The source only borrows the bytes; the archive is read-only, so they are never changed.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        notKmz();
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and frees it.
        zip_source_free(source);
        notKmz();
    }

    zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries < 0) notKmz();
    if (entries > limits.maxEntries)
        tooLarge(QString::number(entries) + QStringLiteral(" entries"),
                 QStringLiteral("at most ") + QString::number(limits.maxEntries) + QStringLiteral(" entries"));

    long long files = 0;
    std::optional<zip_uint64_t> chosen;
    // Folder depth of the chosen entry, or -1 once a top-level doc.kml is found, which nothing
    // later can replace.
    qsizetype chosenDepth = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!raw) notKmz();
        QString name = QString::fromUtf8(raw);
        if (name.endsWith(QLatin1Char('/'))) continue;
        ++files;
        QString lower = name.toLower();
        if (!lower.endsWith(QLatin1String(".kml"))) continue;
        if (lower == QLatin1String("doc.kml")) {
            if (!chosen || chosenDepth >= 0) {
                // doc.kml at the top wins over every other entry; the first one if repeated.
                if (chosenDepth != -1) {
                    chosen = static_cast<zip_uint64_t>(i);
                    chosenDepth = -1;
                }
            }
            continue;
        }
        // The shallowest entry wins and the earlier one on a tie: "a/x.kml" (1) replaces
        // "a/b/y.kml" (2). A doc.kml inside a folder gets no preference.
        qsizetype depth = name.count(QLatin1Char('/'));
        if (!chosen || (chosenDepth >= 0 && depth < chosenDepth)) {
            chosen = static_cast<zip_uint64_t>(i);
            chosenDepth = depth;
        }
    }
    if (!chosen) {
        QStringList found;
        if (files > 0) found << parse::countLabel(files, QStringLiteral("file"));
        throw RouteParseException(QStringLiteral("No KML inside this KMZ"), found,
                                  {QStringLiteral("doc.kml"), QStringLiteral("any .kml file")});
    }

    // Declared after the archive, so it is closed before the archive is discarded.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), *chosen, 0));
    if (!file) notKmz();
    EntryStream stream(file.get(), limits.maxKmlBytes);
    const parse::XmlPull pull = [&stream](char* into, size_t size) { return stream.pull(into, size); };
    parse::ReadBudget budget(limits.maxReadBytes);
    return KmlParser::read([&pull](parse::XmlHandler& h) { parse::parseXml(pull, QStringLiteral("KML"), h); },
                           fallbackName, RouteFormat::kmz, budget);
}

}  // namespace route_core
