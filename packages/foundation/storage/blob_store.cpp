#include "foundation/storage/blob_store.h"

namespace foundation {

QCoro::Task<std::vector<FolderRead>> BlobStore::readEach(QStringList folders, QString name) {
    std::vector<FolderRead> reads;
    reads.reserve(static_cast<std::size_t>(folders.size()));
    for (const QString& folder : folders) {
        FolderRead read;
        read.folder = folder;
        try {
            auto listing = files(folder);
            read.files = co_await std::move(listing);
            auto reading = this->read(folder + QLatin1Char('/') + name);
            read.bytes = co_await std::move(reading);
        } catch (...) {
            read.error = std::current_exception();
        }
        reads.push_back(std::move(read));
    }
    co_return reads;
}

}  // namespace foundation
