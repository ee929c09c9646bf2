#include "route_core/parse/kmz_parser.h"

#include "route_core/parse/kml_parser.h"
#include "route_core/parse/no_route.h"
#include "route_core/parse/utf8_text.h"
#include "route_core/parse/route_parse_exception.h"

#include <zip.h>

#include <memory>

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

QString sizeText(long long bytes) {
    if (bytes % (1024 * 1024) == 0) return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QByteArray readEntry(zip_t* archive, zip_uint64_t index, long long maxBytes) {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) notKmz();
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size the archive claims is only a hint: the cap is checked on what really inflates.
    if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size <= static_cast<zip_uint64_t>(maxBytes))
        out.reserve(static_cast<qsizetype>(st.size));
    char buffer[1 << 16];
    while (true) {
        zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) notKmz();
        if (n == 0) break;
        if (out.size() + n > maxBytes)
            tooLarge(QStringLiteral("a KML entry over ") + sizeText(maxBytes),
                     QStringLiteral("at most ") + sizeText(maxBytes) + QStringLiteral(" of KML"));
        out.append(buffer, static_cast<qsizetype>(n));
    }
    return out;
}

}  // namespace

GeoRoute KmzParser::parse(const QByteArray& bytes, const QString& fallbackName, const KmzLimits& limits) {
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') notKmz();

    zip_error_t error;
    zip_error_init(&error);
    // The source only borrows the bytes; the archive is read-only, so they are never changed.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        notKmz();
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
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

    QByteArray kml = readEntry(archive.get(), *chosen, limits.maxKmlBytes);
    archive.reset();
    QByteArray text = parse::decodeText(kml);
    kml = QByteArray();
    return KmlParser::parse(parse::view(text), fallbackName, RouteFormat::kmz);
}

}  // namespace route_core
