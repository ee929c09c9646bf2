/*
 * Turns a push payload into a message, replacing its title and body with those of the localization
 * that best fits the system language. Fields read by optionalText throw when they hold something
 * other than text, while looseText accepts any type. A throw leaves the caller with no message
 * instead of a half-filled one.
 */
#include "morvek_push_desktop/messages/message.h"

#include "foundation/core/errors.h"

#include <QLocale>

namespace morvek_push {
namespace {

// A missing key and a null both give none, but an empty text is kept as a present value.
std::optional<QString> optionalText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        throw foundation::FormatException(QStringLiteral("Push field \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return QString::fromStdString(it->get<std::string>());
}

// Other types are written out as JSON, so an id of 7 becomes "7".
QString looseText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return QString();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString primary(const QString& tag) { return tag.section(QLatin1Char('-'), 0, 0); }

}  // namespace

// Gives the form the matching below compares: "en_US" becomes "en-us".
QString systemLanguageTag() { return QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-')).toLower(); }

MorvekPushMessage MorvekPushMessage::fromJson(const Json& payload, std::optional<QString> systemTag) {
    if (!payload.is_object()) throw foundation::FormatException(QStringLiteral("A push payload is not an object"));
    MorvekPushMessage message;
    message.raw = payload;
    message.messageId = optionalText(payload, "messageId");
    message.title = optionalText(payload, "title");
    message.body = optionalText(payload, "body");
    // Accepted but not used; still they must be texts.
    optionalText(payload, payload.contains("imageUrl") ? "imageUrl" : "image");
    optionalText(payload, "deepLink");
    optionalText(payload, "campaignId");

    const QString tag = (systemTag ? *systemTag : systemLanguageTag()).toLower();
    const Json* chosen = nullptr;
    if (auto it = payload.find("localizations"); it != payload.end() && it->is_array()) {
        for (const auto& item : *it) {
            if (!item.is_object()) continue;
            // Every localization must be well typed, chosen or not.
            optionalText(item, "title");
            optionalText(item, "body");
            const QString locale = looseText(item, "locale").toLower();
            if (locale.isEmpty()) continue;
            // An exact match wins wherever it stands; otherwise the first entry with the same
            // primary language is kept. For "fa-ir", the list "fa", "fa-af", "fa-ir" yields the
            // third, and without it the first.
            if (locale == tag) {
                chosen = &item;
                break;
            }
            if (!chosen && primary(locale) == primary(tag)) chosen = &item;
        }
    }
    if (chosen) {
        // A key that is present replaces the base text even when it is null, which clears it; an
        // absent key keeps the base text.
        if (chosen->contains("title")) message.title = optionalText(*chosen, "title");
        if (chosen->contains("body")) message.body = optionalText(*chosen, "body");
    }
    auto silent = payload.find("silent");
    // Only a JSON true counts; the text "true" or the number 1 leaves the message not silent.
    message.silent = silent != payload.end() && silent->is_boolean() && silent->get<bool>();
    if (auto it = payload.find("actions"); it != payload.end() && it->is_array()) {
        for (const auto& item : *it) {
            if (!item.is_object()) continue;
            optionalText(item, "action");
            message.actions.append({looseText(item, "id"), looseText(item, "title")});
        }
    }
    return message;
}

}  // namespace morvek_push
