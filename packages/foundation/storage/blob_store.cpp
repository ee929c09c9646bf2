/*
 * Builds the batch read from the store's own files() and read(), awaited in turn, and turns a
 * folder's failure into a value in its result instead of ending the batch.
 */
#include "foundation/storage/blob_store.h"

#include "foundation/storage/file_system_exception.h"

namespace foundation {

QCoro::Task<std::vector<FolderRead>> BlobStore::readEach(QStringList folders, QString name, qint64 maxBytes) {
    std::vector<FolderRead> reads;
    reads.reserve(static_cast<std::size_t>(folders.size()));
    for (const QString& folder : folders) {
        FolderRead read;
        read.folder = folder;
        try {
            auto listing = files(folder);
            read.files = co_await std::move(listing);
            const QString key = folder + QLatin1Char('/') + name;
            auto reading = this->read(key);
            read.bytes = co_await std::move(reading);
            // Checked only once the whole file is in memory, so the cap limits what is returned,
            // not what is read; exactly maxBytes passes.
            if (read.bytes && read.bytes->size() > maxBytes) {
                read.bytes.reset();
                throw FileSystemException(QStringLiteral("File is larger than %1 bytes").arg(maxBytes), key);
            }
        } catch (...) {
            // Caught inside the loop, so the entry is still pushed and reads[i] keeps matching
            // folders[i]; files may already be filled.
            read.error = std::current_exception();
        }
        reads.push_back(std::move(read));
    }
    co_return reads;
}

}  // namespace foundation
