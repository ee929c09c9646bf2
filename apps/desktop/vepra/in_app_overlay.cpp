/*
 * Shows in-app messages as entries in the main window's root overlay, one at a time, since present
 * closes the current entry before adding another. installInApp prepares the in-app service: timers
 * and callbacks go into its options, then it gets a presenter and is attached last. Both callbacks
 * open addresses through openExternal with the same ExternalOpener, kept as a raw pointer, so the
 * opener must outlive their use.
 */
#include "in_app_overlay.h"

#include "app/root/main_window.h"
#include "app/root/ostrivel_desktop_app.h"
#include "morvek_push_desktop/facade/morvek_push_desktop.h"
#include "morvek_push_desktop/inapp_views/in_app_views.h"
#include "shell/overlay/root_overlay.h"
#include "shell/platform/open_external.h"

namespace vepra {

OverlayInAppPresenter::OverlayInAppPresenter(MainWindow* window) : window_(window) {}

bool OverlayInAppPresenter::present(const morvek_push::MorvekPushInAppMessage& message,
                                    const morvek_push::MorvekPushInAppTheme& theme,
                                    morvek_push::MorvekPushInAppActions actions) {
    // A window that has gone, or has no app or overlay yet, gives false before close(), so an
    // entry already shown stays.
    if (!window_ || !window_->app() || !window_->app()->overlay()) return false;
    close();
    const morvek_push::InAppView view =
        morvek_push::buildInAppView(actions, window_->app()->languageCode(), message, theme);
    window_->app()->overlay()->addEntry(view.widget, view.fill);
    current_ = view.widget;
    return true;
}

void OverlayInAppPresenter::close() {
    if (current_) {
        if (window_ && window_->app() && window_->app()->overlay()) window_->app()->overlay()->removeEntry(current_);
        // Deletion waits for the event loop, so a handler of this widget that leads here can still
        // return through it.
        current_->deleteLater();
    }
    current_ = nullptr;
}

std::unique_ptr<morvek_push::MorvekPushInApp> installInApp(morvek_push::MorvekPushDesktop& client, MainWindow* window,
                                                           ExternalOpener& opener,
                                                           std::shared_ptr<morvek_push::PushTimers> timers) {
    morvek_push::MorvekPushInAppOptions options;
    options.timers = std::move(timers);
    ExternalOpener* open = &opener;
    options.openLink = [open](QString address) -> QCoro::Task<void> {
        auto opening = openExternal(*open, address);
        co_await std::move(opening);
    };
    // The brand acts on deep links; the push client handles every other action itself.
    options.onButton = [open](const morvek_push::MorvekPushInAppMessage&,
                              const morvek_push::MorvekPushInAppButton& button) {
        if (button.action != QLatin1String("deep_link") || !button.value || button.value->isEmpty()) return;
        // Pointer and address are parameters, not captures, because the coroutine's frame keeps
        // its own copies after this temporary lambda has gone. Nobody awaits the task, so a failed
        // opening is swallowed here.
        [](ExternalOpener* links, QString address) -> QCoro::Task<void> {
            try {
                auto opening = openExternal(*links, address);
                co_await std::move(opening);
            } catch (...) {
            }
        }(open, *button.value);
    };
    auto inApp = std::make_unique<morvek_push::MorvekPushInApp>(client, std::move(options));
    inApp->setPresenter(std::make_shared<OverlayInAppPresenter>(window));
    inApp->attach();
    return inApp;
}

}  // namespace vepra
