#pragma once

#include "foundation/storage/blob_store.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

namespace testing_support {

// Wraps a store so that every operation first yields to the event loop, as a store on a slow
// disk or a network would: overlapping operations then really interleave at each wait.
class SuspendingBlobStore : public foundation::BlobStore {
public:
    explicit SuspendingBlobStore(std::shared_ptr<foundation::BlobStore> inner) : inner_(std::move(inner)) {}

    QCoro::Task<std::optional<QByteArray>> read(QString key) override {
        co_await pause();
        co_return co_await inner_->read(key);
    }
    QCoro::Task<void> write(QString key, QByteArray bytes) override {
        co_await pause();
        co_await inner_->write(key, bytes);
    }
    QCoro::Task<bool> exists(QString key) override {
        co_await pause();
        co_return co_await inner_->exists(key);
    }
    QCoro::Task<void> remove(QString key) override {
        co_await pause();
        co_await inner_->remove(key);
    }
    QCoro::Task<void> deleteFolder(QString name) override {
        co_await pause();
        co_await inner_->deleteFolder(name);
    }
    QCoro::Task<QStringList> folders() override {
        co_await pause();
        co_return co_await inner_->folders();
    }
    QCoro::Task<QStringList> files(QString folder) override {
        co_await pause();
        co_return co_await inner_->files(folder);
    }

    QCoro::Task<std::optional<QString>> setAside(QString key, QString suffix) override {
        co_await pause();
        co_return co_await inner_->setAside(key, suffix);
    }

private:
    static QCoro::Task<> pause() { return QCoro::sleepFor(std::chrono::milliseconds(1)); }
    std::shared_ptr<foundation::BlobStore> inner_;
};

}  // namespace testing_support
