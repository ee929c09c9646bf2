#pragma once

#include "morvek_push_desktop/inapp/in_app_service.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vepra {

class MainWindow;
class ExternalOpener;

// In-app messages as entries of the main window's root overlay, above every page, in the
// interface's language and direction.
class OverlayInAppPresenter final : public morvek_push::InAppPresenter {
public:
    explicit OverlayInAppPresenter(MainWindow* window);
    bool present(const morvek_push::MorvekPushInAppMessage& message, const morvek_push::MorvekPushInAppTheme& theme,
                 morvek_push::MorvekPushInAppActions actions) override;
    void close() override;
    QWidget* current() const { return current_; }

private:
    QPointer<MainWindow> window_;
    QPointer<QWidget> current_;
};

// The in-app side wired into the application: shown over the window, "url" buttons and the
// brand's "deep_link" buttons opened only through the checked opener.
std::unique_ptr<morvek_push::MorvekPushInApp> installInApp(
    morvek_push::MorvekPushDesktop& client, MainWindow* window, ExternalOpener& opener,
    std::shared_ptr<morvek_push::PushTimers> timers = morvek_push::PushTimers::system());

}  // namespace vepra
