/*
 * Translates the language choice to and from a JSON object with one key, and moves the bytes
 * through the two functions given to the constructor. Reading turns every failure into `fa`, while
 * write has no handler, so an exception from the file function passes through its co_await.
 */
#include "ui/l10n/language_store.h"

#include "foundation/core/json.h"

#include <nlohmann/json.hpp>

namespace ui {

LanguageStore::LanguageStore(ReadBytes read, WriteBytes write) : read_(std::move(read)), write_(std::move(write)) {}

QByteArray LanguageStore::encode(AppLanguage language) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["language"] = appLanguageName(language).toStdString();
    return QByteArray::fromStdString(object.dump());
}

AppLanguage LanguageStore::decode(const QByteArray& bytes) {
    try {
        auto json = foundation::decodeJson(bytes);
        if (!json.is_object()) return AppLanguage::fa;
        auto it = json.find("language");
        // A missing key or a value of another type is answered here; the handler below takes what
        // throws, such as malformed JSON.
        if (it == json.end() || !it->is_string()) return AppLanguage::fa;
        return appLanguageFromName(QString::fromStdString(it->get<std::string>()));
    } catch (...) {
        return AppLanguage::fa;
    }
}

QCoro::Task<AppLanguage> LanguageStore::read() const {
    try {
        std::optional<QByteArray> bytes = co_await read_();
        if (!bytes) co_return AppLanguage::fa;
        co_return decode(*bytes);
    } catch (...) {
        // decode catches its own errors, so this covers a read function that throws.
        co_return AppLanguage::fa;
    }
}

QCoro::Task<void> LanguageStore::write(AppLanguage language) const { co_await write_(encode(language)); }

}  // namespace ui
