#pragma once

#include "foundation/storage/blob_store.h"
#include "foundation/storage/file_system_exception.h"
#include "testing/gate.h"

#include <memory>

namespace testing_support {

// Wraps a store so that a test can make its writes fail as a full or refused disk does, or hold
// them until it opens the gate (a slow disk during a save). Reads pass through.
class FailingBlobStore : public foundation::BlobStore {
public:
    explicit FailingBlobStore(std::shared_ptr<foundation::BlobStore> inner) : inner_(std::move(inner)) {}

    // While set, every write throws "FileSystemException: No space left on device, path = '<key>'".
    bool failWrites = false;

    void holdWrites() { gate_ = std::make_shared<Gate>(); }
    void releaseWrites() {
        if (gate_) gate_->open();
    }
    int waiting() const { return gate_ ? gate_->waiting() : 0; }

    QCoro::Task<std::optional<QByteArray>> read(QString key) override { co_return co_await inner_->read(key); }
    QCoro::Task<void> write(QString key, QByteArray bytes) override {
        if (gate_ && !gate_->isOpen()) {
            auto gate = gate_;  // stays alive while this write waits on it
            co_await gate->wait();
        }
        if (failWrites) throw foundation::FileSystemException(QStringLiteral("No space left on device"), key);
        co_await inner_->write(key, bytes);
    }
    QCoro::Task<bool> exists(QString key) override { co_return co_await inner_->exists(key); }
    QCoro::Task<void> remove(QString key) override { co_await inner_->remove(key); }
    QCoro::Task<void> deleteFolder(QString name) override { co_await inner_->deleteFolder(name); }
    QCoro::Task<QStringList> folders() override { co_return co_await inner_->folders(); }
    QCoro::Task<QStringList> files(QString folder) override { co_return co_await inner_->files(folder); }
    QCoro::Task<std::optional<QString>> setAside(QString key, QString suffix) override {
        co_return co_await inner_->setAside(key, suffix);
    }

private:
    std::shared_ptr<foundation::BlobStore> inner_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace testing_support
