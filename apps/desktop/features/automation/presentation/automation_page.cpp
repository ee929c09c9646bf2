/*
 * Lays out the automation screen as two columns, the server card with curl examples and the recent
 * requests, and keeps them in step with the controller. The constructor builds the fixed frame
 * with empty labels, and retranslate then supplies the texts and the first card and log. After
 * that, changes in the controller's state replace the card or the log with a newly built widget,
 * and changes in the routes update the first example. Flipping the card's switch calls the
 * controller, whose new state comes back through the same rebuild.
 */
#include "features/automation/presentation/automation_page.h"

#include "features/automation/application/desktop_automation_controller.h"
#include "features/automation/presentation/command_step.h"
#include "features/automation/presentation/curl_examples.h"
#include "features/routes/application/routes.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/widgets/control_api_card.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/request_log.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/section_label.h"

#include <QBoxLayout>
#include <QEvent>
#include <QScrollArea>

#include <algorithm>

namespace vepra {
namespace {

// Upper limits, not fixed sizes: with the 24 gap between them, both columns reach full width at
// 964.
constexpr int kLeftWidth = 520;
constexpr int kRightWidth = 420;

}  // namespace

AutomationPage::AutomationPage(const AutomationUses& uses, QWidget* parent)
    : DesktopPage(QString(), nullptr, nullptr, parent),
      uses_(uses),
      controller_(uses.desktopAutomationController()),
      port_(uses.desktopControlPort()) {
    setObjectName(QStringLiteral("page_automation"));
    auto* scroll = new ui::ScrollBody(this);
    QWidget* content = scroll->content();
    content->setObjectName(QStringLiteral("automationContent"));

    columns_ = new QBoxLayout(QBoxLayout::LeftToRight, content);
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(24);
    auto* leftBox = new QWidget(content);
    leftBox_ = leftBox;
    left_ = new QVBoxLayout(leftBox);
    left_->setContentsMargins(0, 0, 0, 0);
    left_->setSpacing(0);
    auto* rightBox = new QWidget(content);
    rightBox_ = rightBox;
    right_ = new QVBoxLayout(rightBox);
    right_->setContentsMargins(0, 0, 0, 0);
    right_->setSpacing(0);
    columns_->addWidget(leftBox, 0, Qt::AlignTop);
    columns_->addWidget(rightBox, 0, Qt::AlignTop);
    // Takes the spare width, so the columns stay together at the left when they are side by side.
    columns_->addStretch(1);

    // left_: card (index 0), 16, label, 8, the steps.
    left_->addSpacing(16);
    curlLabel_ = new ui::SectionLabel(QString(), leftBox);
    left_->addWidget(curlLabel_);
    left_->addSpacing(8);
    for (int i = 0; i < 3; ++i) {
        steps_[i] = new CommandStep(QString(), QString(), leftBox);
        left_->addWidget(steps_[i]);
    }
    // These two commands depend on the port alone and are set once; the first also names a route,
    // so refreshRouteName sets it.
    steps_[1]->setCommand(stateExampleCommand(port_));
    steps_[2]->setCommand(devicesExampleCommand(port_));
    left_->addStretch(1);

    recentLabel_ = new ui::SectionLabel(QString(), rightBox);
    right_->addWidget(recentLabel_);
    right_->addSpacing(8);
    right_->addStretch(1);

    setBody(scroll);
    // Where the code blocks say "Copied".
    new ui::MessageArea(this);

    DesktopAutomationController& controller = controller_;
    // Holds just the three values the card shows. The log is left out, so the card's rebuild is
    // tied to these and not to incoming requests.
    cardFace_ = new DerivedValue<std::tuple<bool, bool, std::optional<QString>>>(
        {&controller},
        [&controller] {
            const DesktopAutomationState& s = controller.state();
            return std::make_tuple(s.enabled, s.listening, s.error);
        },
        this);
    logEntries_ = new DerivedValue<QList<foundation::RequestLogEntryPtr>>(
        {&controller}, [&controller] { return controller.state().log; }, this);
    connect(cardFace_, &Notifier::changed, this, &AutomationPage::rebuildCard);
    connect(logEntries_, &Notifier::changed, this, &AutomationPage::rebuildLog);
    connect(&uses.routes(), &Notifier::changed, this, &AutomationPage::refreshRouteName);
    // Must come last: it fills the labels and steps and inserts the card and log into the layouts
    // made above.
    retranslate();
}

// Reads the layout's own direction, which resizeEvent sets, so there is no second flag to keep in
// agreement.
bool AutomationPage::sideBySide() const { return columns_->direction() == QBoxLayout::LeftToRight; }

void AutomationPage::resizeEvent(QResizeEvent* event) {
    DesktopPage::resizeEvent(event);
    // The scroll bar may take its share of the body.
    const int width = std::max(0, (body() ? body()->width() : this->width()) - 16);
    const bool wide = width >= kSideBySideWidth;
    columns_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    columns_->setSpacing(wide ? 24 : 16);
    if (wide) {
        // Shares the width without the gap in the ratio 520 to 420, up to the limit. A width of
        // 800 gives 776 * 520 / 940 = 429 here and 347 for the right column, which with the gap is
        // 800 again; a width of 1000 would give 539, so the limit of 520 applies.
        const int left = std::min(kLeftWidth, (width - 24) * kLeftWidth / (kLeftWidth + kRightWidth));
        leftBox_->setFixedWidth(left);
        rightBox_->setFixedWidth(std::min(kRightWidth, width - 24 - left));
    } else {
        // Stacked columns do not share the width, so each may use all of it up to its own limit.
        leftBox_->setFixedWidth(std::min(kLeftWidth, width));
        rightBox_->setFixedWidth(std::min(kRightWidth, width));
    }
}

void AutomationPage::changeEvent(QEvent* event) {
    DesktopPage::changeEvent(event);
    // Labels are set in code, so a language change reaches them only through this call.
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void AutomationPage::retranslate() {
    setTitle(T(QStringLiteral("Automation"), QStringLiteral("خودکارسازی")));
    curlLabel_->setLabel(T(QStringLiteral("With curl"), QStringLiteral("با curl")));
    recentLabel_->setLabel(T(QStringLiteral("Recent requests"), QStringLiteral("درخواست‌های اخیر")));
    steps_[0]->setLabel(T(
        QStringLiteral("Play a route on the selected phone (iPhone or Android)"),
        QStringLiteral("پخش یک مسیر روی گوشی انتخاب‌شده (آیفون یا اندروید)")));
    steps_[1]->setLabel(T(QStringLiteral("Check where it is"), QStringLiteral("ببینید کجاست")));
    steps_[2]->setLabel(
        T(QStringLiteral("List devices, then pick one by name or id"),
          QStringLiteral("فهرست دستگاه‌ها، بعد انتخاب یکی با نام یا id")));
    // The kit's widgets take their texts when built.
    refresh();
    refreshRouteName();
}

void AutomationPage::refreshRouteName() {
    const SavedRouteList* list = uses_.routes().state().valueOrNull();
    // The example names the first route in the list; with no list or an empty one it uses the
    // fallback name.
    const QString name = list && !list->empty() ? list->front().name : fallbackRouteName();
    // Routes can change without affecting the first name, and then the command shown is left
    // alone.
    if (routeName_ == name) return;
    routeName_ = name;
    steps_[0]->setCommand(playExampleCommand(name, port_));
}

void AutomationPage::refresh() {
    rebuildCard();
    rebuildLog();
}

// Builds a whole new card from the current state and puts it where the old one was. It serves the
// first build as well, when card_ is still null.
void AutomationPage::rebuildCard() {
    const DesktopAutomationState& state = controller_.state();
    const AppLocalizations& l10n = AppLocalizations::current();
    std::optional<QString> error;
    // Converted at each build with the current localizations, so the state can keep the message as
    // it was stored.
    if (state.error) error = AppLabels::shownMessage(l10n, *state.error);
    auto* next = new ui::ControlApiCard(state.enabled, state.listening,
                                        pick(l10n, QStringLiteral("Listening on 127.0.0.1:%1 · this computer only"),
                                             QStringLiteral("در حال گوش دادن روی 127.0.0.1:%1 · فقط همین کامپیوتر"))
                                            .arg(port_),
                                        error, left_->parentWidget());
    next->setObjectName(QStringLiteral("controlApiCard"));
    next->setReportArea(QStringLiteral("automation"));
    // setEnabled changes the state before it first waits, so this handler can lead straight back
    // into rebuildCard while the old card is still emitting.
    connect(next, &ui::ControlApiCard::switched, this,
            [this](bool on) { guarded(QStringLiteral("automation"), this, controller_.setEnabled(on)); });
    if (card_) {
        // Replacing keeps the card at index 0, above the spacing and the curl label.
        left_->replaceWidget(card_, next);
        // Later: the card being replaced may be the one whose switch is being handled.
        card_->hide();
        // Until the event loop deletes it, the old card is still a child of the column but outside
        // its layout, which is why it is hidden first.
        card_->deleteLater();
    } else {
        left_->insertWidget(0, next);
    }
    card_ = next;
}

void AutomationPage::rebuildLog() {
    const QList<foundation::RequestLogEntryPtr>& entries = controller_.state().log;
    // Copies the entries in the state's order, newest first.
    auto* next = new ui::RequestLog(std::vector<foundation::RequestLogEntryPtr>(entries.begin(), entries.end()),
                                    right_->parentWidget());
    next->setObjectName(QStringLiteral("requestLog"));
    if (log_) {
        right_->replaceWidget(log_, next);
        log_->deleteLater();
    } else {
        // Index 2 lies after the label and its spacing and before the stretch, which keeps the log
        // at the top of the column.
        right_->insertWidget(2, next);
    }
    log_ = next;
}

}  // namespace vepra
