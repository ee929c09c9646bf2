/*
 * These tests build up from small parts: colour texts, image loading under limits, the placement
 * and clicks of the four kinds of view, and last the route from a fetched message to a recorded
 * click and an opened link. fourViewsMessage makes the JSON that the view tests share, and
 * waitShown holds a test back until the entry is fully opaque, so that pixels and clicks are taken
 * from a settled view. A local fake server answers the HTTP requests, and runTask drives each
 * asynchronous task to its end before the next step.
 */
#include "app/root/main_window.h"
#include "app/root/ostrivel_desktop_app.h"
#include "foundation/net/http_get.h"
#include "in_app_overlay.h"
#include "morvek_push_desktop/facade/morvek_push_desktop.h"
#include "morvek_push_desktop/inapp_views/in_app_image.h"
#include "morvek_push_desktop/inapp_views/in_app_views.h"
#include "shell/overlay/root_overlay.h"
#include "testing/app/app_harness.h"
#include "testing/fake_http_server.h"
#include "testing/fake_push_timers.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace morvek_push;
using testing_support::AppHarness;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;
using testing_support::waitUntil;
using vepra::OverlayInAppPresenter;

namespace {

// Eight digits are read with alpha first, so "#801E88E5" is the same blue at alpha 0x80, while six
// digits mean an opaque colour. The "#" may be left out. Three digits are not the short web form:
// "FFF" is taken as the number 0x00000FFF, which gives alpha 0, red 0, green 0x0F and blue 0xFF. A
// word that is not hexadecimal gives no colour.
TEST(InAppColor, HexTextsAsTheServiceWritesThem) {
    struct Case {
        std::optional<QString> in;
        std::optional<QColor> out;
    };
    const Case cases[] = {
        {QStringLiteral("#1E88E5"), QColor(0x1E, 0x88, 0xE5, 255)},
        {QStringLiteral("#801E88E5"), QColor(0x1E, 0x88, 0xE5, 0x80)},
        {QStringLiteral("1E88E5"), QColor(0x1E, 0x88, 0xE5, 255)},
        {QStringLiteral("FFF"), QColor(0, 0x0F, 0xFF, 0)},
        {QStringLiteral("blue"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInAppColor(c.in), c.out) << c.in.value_or(QStringLiteral("<none>")).toStdString();
}

// A single colour compresses very well, so even a large picture makes a small file. The last part
// of the image test needs that to tell the size on the wire from the size in memory.
QByteArray pngOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(InAppImage, OnlyWebImagesWithinTheLimitsLoad) {
    FakeHttpServer server;
    QByteArray small = pngOf(40, 20);
    // `small` is held by reference, so giving it new bytes later changes what /small.png answers
    // without setting a new handler.
    server.setHandler([&](const testing_support::RecordedRequest& r) {
        if (r.path == QLatin1String("/small.png")) {
            FakeReply reply = FakeReply::of(FakeReply::Mode::respond, small);
            reply.contentType = "image/png";
            return reply;
        }
        if (r.path == QLatin1String("/huge.png"))
            return FakeReply::of(FakeReply::Mode::respond, QByteArray(6 * 1024 * 1024, 'x'));
        if (r.path == QLatin1String("/text")) return FakeReply::text(200, "not an image");
        return FakeReply::text(404, "missing");
    });
    auto network = foundation::makeNetworkAccessManager();
    struct Case {
        QString url;
        bool loads;
    };
    // The last case has an accepted scheme but no host, since its path starts straight after the
    // third slash.
    const Case cases[] = {
        {server.url(QStringLiteral("/small.png")).toString(), true},
        {server.url(QStringLiteral("/huge.png")).toString(), false},
        {server.url(QStringLiteral("/text")).toString(), false},
        {server.url(QStringLiteral("/gone.png")).toString(), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("ftp://127.0.0.1/x.png"), false},
        {QStringLiteral("http:///nohost.png"), false},
    };
    for (const auto& c : cases) {
        const auto image = runTask(loadInAppImage(network.get(), QUrl(c.url)));
        EXPECT_EQ(image.has_value(), c.loads) << c.url.toStdString();
    }
    // Four of the seven cases point at this server, so a count of four also shows that the failed
    // ones were asked for once each, with no retry. It is read here because the loads below add
    // requests of their own.
    const std::size_t asked = server.requests().size();
    EXPECT_EQ(asked, 4u) << "other schemes never reach the network";

    // Small on the wire, large once decoded: the allocation limit holds while it is decoded, and
    // the process's own limit is back afterwards.
    const QString wide = server.url(QStringLiteral("/small.png")).toString();
    // Qt keeps this limit, in megabytes, for the whole process, so a value left behind by the
    // loader would affect every later image.
    const int before = QImageReader::allocationLimit();
    InAppImageLimits tight;
    tight.allocationLimitMb = 1;
    // 1000 by 1000 pixels at four bytes each decode to 4,000,000 bytes, well over the 1 MB set
    // above. The first load, under the default limits, shows that the picture itself is sound, so
    // the failure of the second comes from the tight limit.
    small = pngOf(1000, 1000);
    EXPECT_TRUE(runTask(loadInAppImage(network.get(), QUrl(wide))).has_value());
    EXPECT_FALSE(runTask(loadInAppImage(network.get(), QUrl(wide), tight)).has_value());
    EXPECT_EQ(QImageReader::allocationLimit(), before);
}

// Builds a message with English content at the top and Persian as its one localization. Whatever
// `content` holds is written over both, so {"position": "bottom"} applies whichever language is
// shown, and a "buttons" entry replaces both default buttons.
Json fourViewsMessage(const char* type, Json content = Json::object()) {
    Json en = {
        {"title", "Ride further"},
        {"body", "Plan longer routes with the new directions."},
        {"buttons",
         Json::array({Json{{"id", "go"}, {"text", "Try it"}, {"action", "url"}, {"value", "https://example.com/new"}},
                      Json{{"id", "later"}, {"text", "Later"}}})}};
    Json fa = {
        {"title", "مسیرهای بلندتر"},
        {"body", "با مسیریابی تازه مسیرهای بلندتری بسازید."},
        {"buttons",
         Json::array(
             {Json{{"id", "go"}, {"text", "امتحان کنید"}, {"action", "url"}, {"value", "https://example.com/new"}},
              Json{{"id", "later"}, {"text", "بعداً"}}})}};
    // A case that passes `{}` gives a null Json, not an empty object, and value() below throws on
    // null.
    if (!content.is_object()) content = Json::object();
    // The default colour is used only where the caller gave none. The placement test looks for
    // this same blue in the drawn pixels.
    content["backgroundColor"] = content.value("backgroundColor", "#1E88E5");
    content["textColor"] = content.value("textColor", "#FFFFFF");
    for (auto it = content.begin(); it != content.end(); ++it) {
        en[it.key()] = it.value();
        fa[it.key()] = it.value();
    }
    return {{"id", std::string("m-") + type},
            {"type", type},
            {"content", en},
            {"localizations", Json::array({Json{{"locale", "fa"}, {"content", fa}}})}};
}

// The entry must not be null. One without an opacity effect never meets the condition, so the
// expectation fails after the wait, but the entry is returned all the same and the test goes on.
QWidget* waitShown(QWidget* entry) {
    EXPECT_TRUE(waitUntil([&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(entry->graphicsEffect());
        return effect && effect->opacity() >= 1.0;
    }));
    return entry;
}

// The entry can be a layer over the whole window, so the placement checks measure this child and
// not the entry itself.
QWidget* panelOf(QWidget* entry) { return entry->findChild<QWidget*>(QStringLiteral("inAppPanel")); }

TEST(InAppViews, FourViewsPlacedOverTheWindowInEnglishAndPersian) {
    struct Case {
        const char* type;
        Json content;
        ui::AppLanguage language;
        bool fill;
        // The panel's rectangle in the 1280 by 720 window.
        QRect panel;
    };
    // A -1 leaves that value out of the rectangle check, as for heights that the test does not
    // fix. Centred panels get x from the 1280 wide window: (1280 - 440) / 2 = 420 for the modal
    // and popup, (1280 - 720) / 2 = 280 for the banner. The card keeps 20 pixels from the end
    // side, which puts it at 840 in English and at 20 in Persian.
    const Case cases[] = {
        {"modal", {}, ui::AppLanguage::en, true, {420, -1, 440, -1}},
        {"popup", {}, ui::AppLanguage::fa, true, {420, -1, 440, -1}},
        {"card", {}, ui::AppLanguage::en, false, {1280 - 20 - 420, -1, 420, -1}},
        {"card", {}, ui::AppLanguage::fa, false, {20, -1, 420, -1}},
        {"banner", {}, ui::AppLanguage::en, false, {280, 12, 720, -1}},
        {"banner", {{"position", "bottom"}}, ui::AppLanguage::fa, false, {280, -1, 720, -1}},
        {"fullscreen", {}, ui::AppLanguage::en, true, {0, 0, 1280, 720}},
    };
    for (const auto& c : cases) {
        AppHarness h;
        ASSERT_TRUE(h.start());
        // The language has to be set before the message is presented, as the title, the card's
        // side and the order of the buttons are all checked against it.
        h.choose(c.language);
        // Declared after the harness, so it is destroyed first, while the window it points to
        // still exists.
        OverlayInAppPresenter presenter(&h.window());
        std::vector<QString> pressed;
        int dismissed = 0;
        MorvekPushInAppActions actions;
        actions.onButton = [&](const MorvekPushInAppButton& b) { pressed.push_back(b.id); };
        actions.onDismiss = [&] { ++dismissed; };
        const MorvekPushInAppMessage message = MorvekPushInAppMessage::fromJson(fourViewsMessage(c.type, c.content));
        ASSERT_TRUE(presenter.present(message, {}, actions));
        QWidget* entry = waitShown(presenter.current());
        const QString where = QStringLiteral("%1 %2").arg(QString::fromLatin1(c.type), h.app().languageCode());
        // Both answers are checked: a card or banner whose entry grew over the whole overlay would
        // fail here too.
        EXPECT_EQ(entry->geometry() == h.app().overlay()->rect(), c.fill) << where.toStdString();
        // A widget's own position is relative to its parent, so the corner is mapped to the window
        // before it is compared.
        const QRect panel(panelOf(entry)->mapTo(&h.window(), QPoint(0, 0)), panelOf(entry)->size());
        EXPECT_EQ(panel.x(), c.panel.x()) << where.toStdString();
        EXPECT_EQ(panel.width(), c.panel.width()) << where.toStdString();
        if (c.panel.y() >= 0) {
            EXPECT_EQ(panel.y(), c.panel.y()) << where.toStdString();
        }
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. A
        // card 20 pixels above the lower edge therefore ends at 699, and the bottom banner below,
        // with its 12 pixels, at 707.
        if (QString::fromLatin1(c.type) == QLatin1String("card")) {
            EXPECT_EQ(panel.bottom(), 720 - 20 - 1) << where.toStdString();
        }
        if (c.content.contains("position")) {
            EXPECT_EQ(panel.bottom(), 720 - 12 - 1) << where.toStdString();
        }
        // The panel is really drawn, in the message's own background colour.
        const QColor drawn = h.window().grab().toImage().pixelColor(panel.x() + 4, panel.center().y());
        // The sample lies 4 pixels inside the left edge at half height, away from the corners.
        // rgb() leaves alpha out of the comparison.
        EXPECT_EQ(drawn.rgb(), QColor(0x1E, 0x88, 0xE5).rgb())
            << where.toStdString() << " drawn " << drawn.name().toStdString();

        auto* title = entry->findChild<QLabel*>(QStringLiteral("inAppTitle"));
        ASSERT_TRUE(title) << where.toStdString();
        // With plain text, markup in a title is shown as written and not rendered.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        const bool persian = c.language == ui::AppLanguage::fa;
        EXPECT_EQ(title->text(), persian ? QStringLiteral("مسیرهای بلندتر") : QStringLiteral("Ride further"))
            << where.toStdString();

        // The first button ends the row (filled); the second stands before it.
        auto* primary = entry->findChild<QPushButton*>(QStringLiteral("inAppPrimary"));
        auto* secondary = entry->findChild<QPushButton*>(QStringLiteral("inAppSecondary"));
        ASSERT_TRUE(primary && secondary);
        const int primaryX = primary->mapTo(&h.window(), QPoint(0, 0)).x();
        const int secondaryX = secondary->mapTo(&h.window(), QPoint(0, 0)).x();
        // The end of the row is on the right in English and on the left in Persian, so the
        // expected order turns round with the language.
        EXPECT_EQ(primaryX > secondaryX, !persian) << where.toStdString() << " the first button stands at the end";

        // A press on a button must not count as a dismissal: after both clicks there is one button
        // id and one dismissal. The "later" button has no action in the message, and its press is
        // still reported.
        QTest::mouseClick(secondary, Qt::LeftButton);
        QTest::mouseClick(entry->findChild<QToolButton*>(QStringLiteral("inAppClose")), Qt::LeftButton);
        EXPECT_EQ(pressed, std::vector<QString>{"later"}) << where.toStdString();
        EXPECT_EQ(dismissed, 1) << where.toStdString();
        // The callbacks refer to `pressed` and `dismissed`, which are destroyed before the
        // presenter, so the view is closed while they still exist.
        presenter.close();
    }
}

TEST(InAppViews, ABarrierTapDismissesAModalAndABannerWithoutButtonsDismissesOnItsBody) {
    AppHarness h;
    ASSERT_TRUE(h.start());
    OverlayInAppPresenter presenter(&h.window());
    int dismissed = 0;
    MorvekPushInAppActions actions;
    actions.onDismiss = [&] { ++dismissed; };
    presenter.present(MorvekPushInAppMessage::fromJson(fourViewsMessage("modal")), {}, actions);
    // The point is near the entry's top left corner, outside the centred panel, and QTest sends
    // the click to the entry itself.
    QTest::mouseClick(waitShown(presenter.current()), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dismissed, 1);

    Json noButtons = fourViewsMessage("banner", {{"buttons", Json::array()}});
    noButtons["localizations"] = Json::array();
    // There is no close() between the messages, so current() has to give the new entry after each
    // present(). The count runs on as well: 1 after the barrier, 2 after this banner, and still 2
    // after the banner with buttons.
    presenter.present(MorvekPushInAppMessage::fromJson(noButtons), {}, actions);
    QWidget* banner = waitShown(presenter.current());
    QTest::mouseClick(banner->findChild<QLabel*>(QStringLiteral("inAppBody")), Qt::LeftButton);
    EXPECT_EQ(dismissed, 2);
    presenter.present(MorvekPushInAppMessage::fromJson(fourViewsMessage("banner")), {}, actions);
    QTest::mouseClick(waitShown(presenter.current())->findChild<QLabel*>(QStringLiteral("inAppBody")), Qt::LeftButton);
    EXPECT_EQ(dismissed, 2) << "a banner with buttons ignores taps on its body";
}

// The whole path in the application: fetched from the push service, shown over the window, a
// click recorded and its link opened through the opener seam; a link that is not a web address
// is refused.
TEST(InAppViews, AClickIsRecordedAndItsLinkOpensThroughTheCheckedOpener) {
    struct Case {
        const char* value;
        QStringList opened;
    };
    // The third value has a web scheme, but the raw space in it is enough for it to be refused.
    const Case cases[] = {{"https://example.com/new", {"https://example.com/new"}},
                          {"javascript:alert(1)", {}},
                          {"https://example.com/a b", {}}};
    for (const auto& c : cases) {
        FakeHttpServer server;
        Json message = fourViewsMessage("card");
        message["content"]["buttons"][0]["value"] = c.value;
        // Without localizations the content changed above is the only one, so the replaced link is
        // the one clicked in any language.
        message["localizations"] = Json::array();
        server.setHandler([&](const testing_support::RecordedRequest& r) {
            if (r.path == QLatin1String("/in-app/fetch")) {
                return FakeReply::json(200,
                                       QByteArray::fromStdString(Json{{"messages", Json::array({message})}}.dump()));
            }
            // The other requests, click reports among them, succeed and stay in server.requests(),
            // where clicks() finds them.
            return FakeReply::json(200, "{}");
        });
        AppHarness h;
        ASSERT_TRUE(h.start());
        QTemporaryDir folder;
        auto network = foundation::makeNetworkAccessManager();
        MorvekPushDesktopConfig config;
        config.apiKey = QStringLiteral("vendor01") + QString(48, QLatin1Char('0'));
        config.appId = QStringLiteral("app.vepra.test.desktop");
        config.baseUrl = server.url(QString()).toString();
        // No token is given, so the fetch and the click report have to work without a signed-in
        // user.
        config.tokenProvider = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        MorvekPushEnvironment env;
        env.supportFolder = folder.path();
        env.network = network.get();
        env.toasts = [] { return std::unique_ptr<ToastBackend>(); };
        MorvekPushDesktop client(config, env);
        runTask(client.init());
        const QString deviceId = client.store()->deviceId();
        auto inApp = vepra::installInApp(client, &h.window(), h.opener(),
                                         std::make_shared<testing_support::FakePushTimers>(0.0));
        ASSERT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
        // The view may appear only after fetch() has ended. It is found by its object name, as
        // this test holds no presenter to ask.
        ASSERT_TRUE(
            waitUntil([&] { return h.window().findChild<QWidget*>(QStringLiteral("inAppMessage")) != nullptr; }));
        QWidget* entry = waitShown(h.window().findChild<QWidget*>(QStringLiteral("inAppMessage")));
        QTest::mouseClick(entry->findChild<QPushButton*>(QStringLiteral("inAppPrimary")), Qt::LeftButton);
        // Reads the requests anew on each call, so it can be polled. Reports of other actions to
        // the same path are passed over.
        auto clicks = [&] {
            std::vector<Json> out;
            for (const auto& r : server.requests()) {
                if (r.path != QLatin1String("/in-app/impression")) continue;
                const Json body = foundation::decodeJson(r.body);
                if (body["action"] == "button_click") out.push_back(body);
            }
            return out;
        };
        ASSERT_TRUE(waitUntil([&] { return !clicks().empty(); })) << c.value;
        // The whole body is compared, so an extra field would fail too. The click is recorded even
        // when its link is refused; only the opening depends on the link.
        EXPECT_EQ(clicks()[0], (Json{{"messageId", "m-card"},
                                     {"deviceId", deviceId.toStdString()},
                                     {"action", "button_click"},
                                     {"buttonId", "go"}}));
        // An empty list proves a refusal only once pending work has had its turn, so this comes
        // before the check.
        h.settle();
        EXPECT_EQ(h.opener().opened, c.opened) << c.value;
        // The view is looked up by name each time, because `entry` must not be used once the
        // widget has been deleted.
        EXPECT_TRUE(waitUntil([&] {
            return h.window().findChild<QWidget*>(QStringLiteral("inAppMessage")) == nullptr;
        })) << "the message closes";
    }
}

}  // namespace
