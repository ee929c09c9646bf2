/*
 * Builds a zip in memory with libzip: entries are added to an archive laid over a buffer source,
 * closing the archive writes the bytes there, and they are then read back out.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <zip.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace testing_support {

// One entry of a zip made in memory; a name ending in "/" is a folder.
struct ZipEntry {
    QString name;
    QByteArray data;
};

// The bytes of a deflated zip archive holding the entries in the given order.
inline QByteArray makeZip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw std::runtime_error("zip buffer");
    // Closing the archive gives up its hold on the source; this extra one keeps the buffer
    // readable until zip_source_free.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip open");
    std::vector<QByteArray> names;
    names.reserve(entries.size());
    for (const auto& e : entries) {
        names.push_back(e.name.toUtf8());
        if (e.name.endsWith(QLatin1Char('/'))) {
            // libzip adds the closing slash itself, so "a/" goes in as "a".
            zip_dir_add(archive, names.back().chopped(1).constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The source borrows the bytes, which are read only in zip_close, so the entries must live
        // until then.
        zip_source_t* s = zip_source_buffer(archive, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
        // With ZIP_FL_OVERWRITE a repeated file name replaces the earlier entry.
        if (zip_file_add(archive, names.back().constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip add");
    }
    if (zip_close(archive) < 0) throw std::runtime_error("zip close");
    QByteArray out;
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    out.resize(static_cast<qsizetype>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(out.size()));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

}  // namespace testing_support
