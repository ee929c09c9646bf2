#pragma once

#include "morvek_push_desktop/core/timers.h"
#include "morvek_push_desktop/inapp/in_app_message.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace morvek_push {

class MorvekPushDesktop;

// Where in-app messages appear: the main window's overlay. One message at a time.
class InAppPresenter {
public:
    virtual ~InAppPresenter() = default;
    // Shows the message's view above everything; false when there is nowhere to show it.
    virtual bool present(const MorvekPushInAppMessage& message, const MorvekPushInAppTheme& theme,
                         MorvekPushInAppActions actions) = 0;
    // Removes the view on screen, if any.
    virtual void close() = 0;
};

struct MorvekPushInAppOptions {
    std::shared_ptr<PushTimers> timers = PushTimers::system();
    std::function<foundation::DateTime()> now = [] { return foundation::DateTime::now(); };
    // Opens a "url" button's address through the checked opener; none opens nothing.
    std::function<QCoro::Task<void>(QString address)> openLink;
    // The application's button callback; the brand glue acts on "deep_link".
    std::function<void(const MorvekPushInAppMessage&, const MorvekPushInAppButton&)> onButton;
    MorvekPushInAppTheme theme;
};

// The in-app side of the push client: fetch with the device id, session count and etag, choose
// one message for the trigger, count it, show it after its delay, and record impressions,
// dismissals and button clicks with the push service.
class MorvekPushInApp : public QObject {
    Q_OBJECT
public:
    MorvekPushInApp(MorvekPushDesktop& client, MorvekPushInAppOptions options = {}, QObject* parent = nullptr);

    // Installs this as the client's in-app fetcher.
    void attach();
    void setPresenter(std::shared_ptr<InAppPresenter> presenter) { presenter_ = std::move(presenter); }

    // True when a message was scheduled for showing.
    QCoro::Task<bool> fetch(InAppTrigger trigger);
    // Posts one record to /in-app/impression; never throws.
    void recordInApp(const QString& messageId, const QString& action, const std::optional<QString>& buttonId = {});

    const QList<Json>& cached() const { return messages_; }
    const std::optional<QString>& onScreen() const { return onScreenId_; }
    // The stored counts of times each message was chosen.
    QMap<QString, int> shownCounts() const;

signals:
    void aboutToShow(const morvek_push::MorvekPushInAppMessage& message);
    void buttonPressed(const morvek_push::MorvekPushInAppMessage& message);

private:
    void show(Json chosen);
    void closeOnScreen(std::optional<int> entry);
    void pressed(int entry, const MorvekPushInAppMessage& message, const MorvekPushInAppButton& button);

    MorvekPushDesktop& client_;
    MorvekPushInAppOptions options_;
    std::shared_ptr<InAppPresenter> presenter_;
    QList<Json> messages_;
    std::optional<QString> etag_;
    std::optional<QString> onScreenId_;
    int entry_ = 0;  // the entry on screen, 0 for none
    int nextEntry_ = 1;
    std::vector<std::unique_ptr<PushTimer>> pending_;
};

}  // namespace morvek_push
