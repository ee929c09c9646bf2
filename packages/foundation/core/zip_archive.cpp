/*
 * Reads and builds zip archives in memory on top of libzip, turning its error codes into
 * FormatException when reading and StateError when writing. The reader opens the archive and
 * indexes its names in the constructor; find then gives the index that read inflates, chunk by
 * chunk, against the caller's budget. The writer's add only registers entries; finish closes the
 * archive, which writes them into the buffer source, and copies that buffer out. Both keep their
 * libzip handles in an Impl whose destructor releases them without writing.
 */
#include "foundation/core/zip_archive.h"

#include "foundation/core/errors.h"

#include <zip.h>

#include <deque>

namespace foundation {
namespace {

QString zipErrorText(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

// Raised once by each find, hit or miss. Being per thread, it needs no lock.
thread_local std::int64_t comparedNames = 0;

}  // namespace

struct ZipReader::Impl {
    zip_t* archive = nullptr;
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ZipReader::ZipReader(const QByteArray& bytes) : impl_(std::make_unique<Impl>()) {
    // libzip reads empty bytes as an empty archive; no file that holds nothing is a zip.
    if (bytes.isEmpty()) throw FormatException(QStringLiteral("not a zip file (empty)"));
    zip_error_t error;
    zip_error_init(&error);
    // The source points into the caller's bytes without copying them, and the 0 leaves freeing
    // them to the caller.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw FormatException(QStringLiteral("not a zip file"));
    }
    // On success the archive owns the source; on failure it is still ours to free. The reason is
    // copied out before zip_error_fini, which releases the text it points to.
    impl_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!impl_->archive) {
        zip_source_free(source);
        const QString reason = zipErrorText(&error);
        zip_error_fini(&error);
        throw FormatException(QStringLiteral("not a zip file (") + reason + QStringLiteral(")"));
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // An entry without a readable name still takes a place, so positions in names_ stay equal
        // to libzip's indexes.
        names_.append(name ? QString::fromUtf8(name) : QString());
        // The first entry of a name is the one found.
        if (!index_.contains(names_.back())) index_.insert(names_.back(), i);
    }
}

ZipReader::~ZipReader() = default;

std::optional<std::int64_t> ZipReader::find(const QString& name) const {
    ++comparedNames;
    const auto at = index_.constFind(name);
    if (at == index_.cend()) return std::nullopt;
    return *at;
}

std::int64_t ZipReader::namesCompared() { return comparedNames; }

QByteArray ZipReader::read(std::int64_t index, std::int64_t& budget) const {
    const QString name = names_.value(index);
    auto damaged = [&](const QString& why) {
        return FormatException(QStringLiteral("Damaged entry ") + name + QStringLiteral(" (") + why +
                               QStringLiteral(")"));
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An honest size over the budget is refused before anything is inflated. When no size is
    // known, the loop below is the only limit.
    if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(budget)) {
        throw FormatException(QStringLiteral("Entry too large: ") + name);
    }
    zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) throw damaged(QString::fromUtf8(zip_strerror(impl_->archive)));
    QByteArray out;
    char chunk[64 * 1024];
    // With a budget of 100000, a first chunk of 65536 bytes leaves 34464, so a second of 40000
    // throws before it is appended.
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        if (n < 0) {
            const QString reason = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            throw damaged(reason);
        }
        if (n == 0) break;
        // The declared size may lie; count what really comes out.
        if (n > budget - out.size()) {
            zip_fclose(file);
            throw FormatException(QStringLiteral("Entry too large: ") + name);
        }
        out.append(chunk, static_cast<qsizetype>(n));
    }
    zip_fclose(file);
    // Charged only once the whole entry is read: a read that throws leaves the budget as it was,
    // and passing the same variable to several reads caps their total.
    budget -= out.size();
    return out;
}

struct ZipWriter::Impl {
    zip_source_t* buffer = nullptr;
    zip_t* archive = nullptr;
    // Entries are compressed when the archive is closed; their bytes must live until then.
    std::deque<QByteArray> kept;
    ~Impl() {
        // Discarding drops the archive's reference to the buffer; the one taken by zip_source_keep
        // is dropped after it.
        if (archive) zip_discard(archive);
        if (buffer) zip_source_free(buffer);
    }
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {
    zip_error_t error;
    zip_error_init(&error);
    impl_->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!impl_->buffer) {
        zip_error_fini(&error);
        throw StateError(QStringLiteral("Cannot create a zip buffer"));
    }
    // The archive holds a reference; keep one so the buffer survives the archive's close.
    zip_source_keep(impl_->buffer);
    impl_->archive = zip_open_from_source(impl_->buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!impl_->archive) throw StateError(QStringLiteral("Cannot create a zip archive"));
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const QString& name, QByteArray bytes) {
    if (!impl_->archive) throw StateError(QStringLiteral("The zip archive is finished"));
    impl_->kept.push_back(std::move(bytes));
    const QByteArray& data = impl_->kept.back();
    zip_source_t* source =
        zip_source_buffer(impl_->archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
    if (!source) throw StateError(QStringLiteral("Cannot add a zip entry"));
    const QByteArray utf8 = name.toUtf8();
    // Without an overwrite flag, a name already in the archive fails here. The archive owns the
    // source only after success, so a failed add frees it.
    if (zip_file_add(impl_->archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        throw StateError(QStringLiteral("Cannot add zip entry ") + name + QStringLiteral(": ") +
                         QString::fromUtf8(zip_strerror(impl_->archive)));
    }
}

QByteArray ZipWriter::finish() {
    if (!impl_->archive) throw StateError(QStringLiteral("The zip archive is finished"));
    // A failed close leaves the archive open, so the pointer stays set and the destructor discards
    // it.
    if (zip_close(impl_->archive) < 0) {
        const QString reason = QString::fromUtf8(zip_strerror(impl_->archive));
        throw StateError(QStringLiteral("Cannot write the zip archive: ") + reason);
    }
    // The close has freed the handle. Null keeps the destructor from discarding it again and makes
    // later calls to add or finish throw.
    impl_->archive = nullptr;
    QByteArray out;
    zip_source_t* buffer = impl_->buffer;
    if (zip_source_open(buffer) < 0) throw StateError(QStringLiteral("Cannot read the zip archive back"));
    // The end position gives the size to allocate; the read then starts again from the beginning.
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(static_cast<qsizetype>(size));
    const zip_int64_t got = size > 0 ? zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size)) : 0;
    zip_source_close(buffer);
    if (got != size) throw StateError(QStringLiteral("Cannot read the zip archive back"));
    impl_->kept.clear();
    return out;
}

}  // namespace foundation
