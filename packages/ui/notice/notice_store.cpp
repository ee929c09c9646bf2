/*
 * Turns the acknowledgement into a one-member JSON object and back, working through the two
 * functions given at construction. Reading folds a missing file, a failed read and bad JSON into
 * false, while a failed write passes through to whoever awaits it.
 */
#include "ui/notice/notice_store.h"

#include "foundation/core/json.h"

#include <nlohmann/json.hpp>

namespace ui {

NoticeStore::NoticeStore(ReadBytes read, WriteBytes write) : read_(std::move(read)), write_(std::move(write)) {}

QByteArray NoticeStore::acceptedBytes() {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["accepted"] = true;
    return QByteArray::fromStdString(object.dump());
}

bool NoticeStore::decode(const QByteArray& bytes) {
    try {
        auto json = foundation::decodeJson(bytes);
        if (!json.is_object()) return false;
        auto it = json.find("accepted");
        // The type check comes before `get<bool>`, so 1 or "true" gives false here without a
        // throw.
        return it != json.end() && it->is_boolean() && it->get<bool>();
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> NoticeStore::accepted() const {
    try {
        std::optional<QByteArray> bytes = co_await read_();
        co_return bytes&& decode(*bytes);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> NoticeStore::accept() const { co_await write_(acceptedBytes()); }

}  // namespace ui
