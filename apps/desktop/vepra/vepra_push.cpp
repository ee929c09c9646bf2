/*
 * Brings up push in steps that wait for each other: the client is initialised, the tray is set up
 * after the window's first frame, and the device is registered if a key and an address are
 * configured. Failures are caught inside the coroutines and printed as one line, so they do not
 * reach the caller of start(). The context is moved into a shared pointer, which the coroutines
 * and the error callback hold for as long as they need it.
 */
#include "vepra_push.h"

#include "brand_vepra/services/vepra_services.h"
#include "foundation/core/errors.h"
#include "foundation/storage/atomic_file.h"
#include "window_presence.h"

#include <QFileInfo>
#include <QLocale>

#include <cstdio>

#ifndef VEPRA_PUSH_URL
#define VEPRA_PUSH_URL ""
#endif
#ifndef VEPRA_APP_ID
#define VEPRA_APP_ID "app.vepra.desktop"
#endif

namespace vepra {
namespace {

void printLine(const std::shared_ptr<VepraPushContext>& context, const QString& line) {
    if (context && context->print) {
        context->print(line);
        return;
    }
    // Used when there is no context or it has no print function. The flush puts the line out at
    // once, even if the process ends soon after.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

QString applicationIdentifier() { return QStringLiteral(VEPRA_APP_ID); }

morvek_push::MorvekPushDesktopConfig defaultPushConfig() {
    morvek_push::MorvekPushDesktopConfig config;
    config.apiKey = brand_vepra::defaultTraceConfig().apiKey;
    config.tokenProvider = []() -> QCoro::Task<std::optional<QString>> {
        // The token is asked for on each call and not kept in the configuration.
        auto token = brand_vepra::VepraServices::userToken();
        co_return co_await std::move(token);
    };
    config.appName = QStringLiteral("Vepra");
    config.appId = applicationIdentifier();
    config.baseUrl = QStringLiteral(VEPRA_PUSH_URL);
    config.sessionTimeout = std::chrono::seconds(1800);
    return config;
}

TrayTexts trayTextsFor(const QString& languageCode) {
    // The match is exact: "fa" gives Persian, while any other code, such as "de" or "fa_IR", gives
    // English.
    if (languageCode == QLatin1String("fa")) {
        return {
            QStringLiteral("باز کردن وپرا"), QStringLiteral("خروج"), QStringLiteral("وپرا"),
            QStringLiteral("وپرا هنوز در حال اجراست"),
            QStringLiteral(
                "وپرا در ناحیه‌ی اعلان به کار ادامه می‌دهد. برای بستنش، از منوی آیکون آن «خروج» را بزنید.")};
    }
    return {QStringLiteral("Open Vepra"), QStringLiteral("Quit"), QStringLiteral("Vepra"),
            QStringLiteral("Vepra is still running"),
            QStringLiteral("Vepra keeps running in the notification area. To end it, choose Quit in its icon's menu.")};
}

QCoro::Task<void> VepraPush::start(QStringList arguments, std::shared_ptr<morvek_push::MorvekPushDesktop> client,
                                   VepraPushContext given) {
    auto context = std::make_shared<VepraPushContext>(std::move(given));
    try {
        // Thrown inside the try, so a missing client ends in the same printed line as a failed
        // start.
        if (!client) throw foundation::StateError(QStringLiteral("no push client"));
        client->setBackground(context->background);
        auto initializing = client->init();
        co_await std::move(initializing);
        client->setOnAuthError([context](const morvek_push::MorvekPushAuthErrorEvent& event) {
            printLine(context, QStringLiteral("Vepra: Push auth ") + event.code);
        });

        // keepRunning catches its own failures, so registration below is still reached when the
        // tray could not be set up.
        auto tray = keepRunning(arguments, client, context);
        co_await std::move(tray);
        // A build without the service's key or address has nothing to register with; the start
        // already said it runs without an account.
        if (client->config().apiKey.isEmpty() || client->config().baseUrl.isEmpty()) co_return;

        auto waiting = brand_vepra::VepraServices::signedInUser(context->signedInPatience);
        const std::optional<QString> user = co_await std::move(waiting);
        // `user` may be empty after the wait; the device is then registered without one.
        auto registering = client->registerDevice(user);
        co_await std::move(registering);
    } catch (...) {
        printLine(context, QStringLiteral("Vepra: Push not started (%1)")
                               .arg(foundation::describeException(std::current_exception())));
    }
}

QCoro::Task<void> VepraPush::keepRunning(QStringList arguments, std::shared_ptr<morvek_push::MorvekPushDesktop> client,
                                         std::shared_ptr<VepraPushContext> context) {
    try {
        auto frame = firstFrameOf(context->window);
        co_await std::move(frame);
        QString language = context->languageCode ? context->languageCode() : QString();
        // Reached when there is no language callback or its answer is empty. A German system then
        // gives "de", and so the English texts.
        if (language.isEmpty()) language = QLocale::languageToCode(QLocale::system().language());
        const TrayTexts texts = trayTextsFor(language);
        auto enabling = client->enableBackgroundMode(texts.open, texts.quit, texts.tooltip);
        co_await std::move(enabling);
        if (context->background) {
            const QString marker = context->hideNoteMarker;
            morvek_push::HideNote note;
            note.title = texts.hiddenTitle;
            note.text = texts.hiddenText;
            // The file's existence is the whole memory of the note: `said` does not read what
            // `remember` wrote. Without a path both callbacks stay unset.
            if (!marker.isEmpty()) {
                note.said = [marker] { return QFileInfo::exists(marker); };
                note.remember = [marker] {
                    foundation::writeFileAtomically(marker, QByteArrayLiteral("{\"said\":true}"));
                };
            }
            context->background->setHideNote(std::move(note));
        }
        // Hiding comes last on purpose of order: if the tray fails, control jumps to the catch and
        // the window stays visible, not hidden with no icon to bring it back.
        if (morvek_push::DesktopBackground::startedHidden(arguments)) {
            auto hiding = client->hideWindow();
            co_await std::move(hiding);
        }
    } catch (...) {
        QString why = foundation::describeException(std::current_exception());
        if (morvek_push::DesktopBackground::startedHidden(arguments)) why += QStringLiteral("; the window stays shown");
        printLine(context, QStringLiteral("Vepra: tray not set up (%1)").arg(why));
    }
}

}  // namespace vepra
