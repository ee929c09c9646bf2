#pragma once

#include "foundation/storage/blob_store.h"
#include "testing/gate.h"

#include <memory>

namespace testing_support {

// Wraps a store so that a test can hold its reads (of keys starting with a prefix) and, when
// asked, its folder listings until it opens the gate: a slow disk on demand, so that operations
// overlap in the order the test chooses.
class GatedBlobStore : public foundation::BlobStore {
public:
    explicit GatedBlobStore(std::shared_ptr<foundation::BlobStore> inner) : inner_(std::move(inner)) {}

    // Holds reads of keys starting with `prefix` ("" holds every read) and, when asked, listings.
    void close(QString prefix, bool listings = false) {
        if (!gate_ || gate_->isOpen()) gate_ = std::make_shared<Gate>();
        prefix_ = std::move(prefix);
        listings_ = listings;
    }
    void open() {
        if (gate_) gate_->open();
    }
    // How many operations wait at the gate.
    int waiting() const { return gate_ ? gate_->waiting() : 0; }

    QCoro::Task<std::optional<QByteArray>> read(QString key) override {
        if (closed() && key.startsWith(prefix_)) co_await hold();
        co_return co_await inner_->read(key);
    }
    QCoro::Task<void> write(QString key, QByteArray bytes) override { co_await inner_->write(key, bytes); }
    QCoro::Task<bool> exists(QString key) override { co_return co_await inner_->exists(key); }
    QCoro::Task<void> remove(QString key) override { co_await inner_->remove(key); }
    QCoro::Task<void> deleteFolder(QString name) override { co_await inner_->deleteFolder(name); }
    QCoro::Task<QStringList> folders() override {
        if (closed() && listings_) co_await hold();
        co_return co_await inner_->folders();
    }
    QCoro::Task<QStringList> files(QString folder) override { co_return co_await inner_->files(folder); }
    QCoro::Task<std::optional<QString>> setAside(QString key, QString suffix) override {
        co_return co_await inner_->setAside(key, suffix);
    }

private:
    bool closed() const { return gate_ && !gate_->isOpen(); }
    QCoro::Task<void> hold() {
        auto gate = gate_;  // stays alive while this operation waits on it
        co_await gate->wait();
    }

    std::shared_ptr<foundation::BlobStore> inner_;
    std::shared_ptr<Gate> gate_;
    QString prefix_;
    bool listings_ = false;
};

}  // namespace testing_support
