/*
 * Checks how push payloads become messages and how toast ids, guids and button ids are derived.
 * The message tests pass JSON and a locale tag to MorvekPushMessage::fromJson, then compare the
 * parsed fields or expect a FormatException. The id tests call free functions directly and compare
 * their results.
 */
#include "morvek_push_desktop/messages/message.h"
#include "morvek_push_desktop/notify/notifications.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace morvek_push;

namespace {

// The fixed top-level title "T" and body "B" show up in a result exactly when no localized value
// replaced them.
Json payloadWith(Json localizations) {
    Json p = Json::parse(R"({"messageId":"m1","title":"T","body":"B"})");
    p["localizations"] = std::move(localizations);
    return p;
}

}  // namespace

TEST(MorvekPushMessage, PicksTheLocalizationForTheSystemLanguage) {
    struct Case {
        const char* localizations;
        const char* title;
        const char* body;
    };
    // The tag is fa-IR. An exact match wins even when plain "fa" comes first; failing that, the
    // first entry of the same language wins, so fa-AF beats a later "fa". Case is ignored in tags.
    // An absent title keeps "T", but an explicit null clears it, and entries that are not objects
    // or have an empty locale are passed over.
    const Case cases[] = {
        {R"([{"locale":"fa","title":"fa","body":"fa"},{"locale":"fa-IR","title":"faIR","body":"faIR"}])", "faIR",
         "faIR"},
        {R"([{"locale":"fa-AF","title":"faAF","body":"faAF"},{"locale":"fa","title":"fa","body":"fa"}])", "faAF",
         "faAF"},
        {R"([{"locale":"en","title":"en","body":"en"}])", "T", "B"},
        {R"([{"locale":"FA-ir","body":"only body"}])", "T", "only body"},
        {R"([1,{"locale":"","title":"x"},{"locale":"fa-IR","title":null,"body":"b"}])", nullptr, "b"},
    };
    for (const auto& c : cases) {
        const auto m = MorvekPushMessage::fromJson(payloadWith(Json::parse(c.localizations)), QStringLiteral("fa-IR"));
        EXPECT_EQ(m.title, c.title ? std::optional<QString>(QString::fromUtf8(c.title)) : std::nullopt)
            << c.localizations;
        EXPECT_EQ(m.body, std::optional<QString>(QString::fromUtf8(c.body))) << c.localizations;
    }
}

TEST(MorvekPushMessage, ActionsSilentAndMistypedFields) {
    const auto m = MorvekPushMessage::fromJson(
        Json::parse(R"({"messageId":"m","silent":true,"actions":[{"id":7,"title":"Seven"},{"title":"No id"},"x"],
                        "data":{"a":1},"imageUrl":"https://i"})"),
        QStringLiteral("en-us"));
    EXPECT_TRUE(m.silent);
    // The numeric id 7 is read as the text "7", a missing id becomes an empty one, and the bare
    // string "x" is dropped.
    EXPECT_EQ(m.actions, (QList<MorvekPushAction>{{QStringLiteral("7"), QStringLiteral("Seven")},
                                                  {QString(), QStringLiteral("No id")}}));
    // A mistyped silent flag reads as false without an exception, unlike the mistyped fields
    // below.
    EXPECT_FALSE(MorvekPushMessage::fromJson(Json::parse(R"({"silent":"true"})"), QStringLiteral("en")).silent);

    for (const char* bad :
         {R"({"messageId":5})", R"({"title":true})", R"({"image":1})", R"({"deepLink":[]})", R"({"campaignId":{}})",
          R"({"actions":[{"id":"a","action":3}]})", R"({"localizations":[{"locale":"en","body":2}]})"}) {
        EXPECT_THROW(MorvekPushMessage::fromJson(Json::parse(bad), QStringLiteral("en")), foundation::FormatException)
            << bad;
    }
}

TEST(DesktopNotificationsIds, ToastIdAndGuidAreStable) {
    // SHA-256("abc") = ba7816bf...: 0xba7816bf with the top bit cleared.
    EXPECT_EQ(notificationId(QStringLiteral("abc")), 0x3a7816bfu);
    EXPECT_EQ(notificationId(QStringLiteral("m-1")), notificationId(QStringLiteral("m-1")));
    const QString guid = guidFor(QStringLiteral("com.example.vepra.desktop"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-a[0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(guid)
                    .hasMatch())
        << guid.toStdString();
    EXPECT_EQ(guid, guidFor(QStringLiteral("com.example.vepra.desktop")));
}

TEST(DesktopNotificationsIds, ButtonIdOnlyForAKnownAction) {
    const QString payload = QStringLiteral(R"({"messageId":"m","actions":[{"id":"yes","title":"Yes"}]})");
    EXPECT_EQ(buttonIdOf(true, QStringLiteral("yes"), payload), QStringLiteral("yes"));
    EXPECT_EQ(buttonIdOf(true, QStringLiteral("no"), payload), std::nullopt);
    EXPECT_EQ(buttonIdOf(false, QStringLiteral("yes"), payload), std::nullopt);
    EXPECT_EQ(buttonIdOf(true, QString(), payload), std::nullopt);
    // The whole payload given as the argument matches no action id, so no button results even with
    // the flag set.
    EXPECT_EQ(buttonIdOf(true, payload, payload), std::nullopt);
    EXPECT_EQ(buttonIdOf(true, QStringLiteral("yes"), QStringLiteral("not json")), std::nullopt);
}
