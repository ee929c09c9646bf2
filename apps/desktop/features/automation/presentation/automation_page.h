#pragma once

#include "features/automation/domain/desktop_automation_state.h"
#include "features/automation/presentation/automation_uses.h"
#include "features/common/application/derived_value.h"
#include "shell/frame/desktop_page.h"

#include <tuple>

#include <optional>

class QBoxLayout;
class QVBoxLayout;

namespace ui {
class ControlApiCard;
class RequestLog;
class SectionLabel;
}  // namespace ui

namespace vepra {

class CommandStep;
class DesktopAutomationController;

// The automation tab: the switch of the local control interface with whether it listens,
// ready-made curl commands against it and the newest requests it served.
class AutomationPage : public DesktopPage {
    Q_OBJECT
public:
    // The example's route when the library has none.
    static QString fallbackRouteName() { return QStringLiteral("Airport run"); }
    // From this body width on the two columns stand side by side.
    static constexpr int kSideBySideWidth = 520 + 24 + 320;

    explicit AutomationPage(const AutomationUses& uses, QWidget* parent = nullptr);

    ui::ControlApiCard* card() const { return card_; }
    ui::RequestLog* requestLog() const { return log_; }
    CommandStep* playStep() const { return steps_[0]; }
    CommandStep* stateStep() const { return steps_[1]; }
    CommandStep* devicesStep() const { return steps_[2]; }
    bool sideBySide() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void refresh();
    void refreshRouteName();
    void rebuildCard();
    void rebuildLog();

    AutomationUses uses_;
    DesktopAutomationController& controller_;
    int port_;
    QBoxLayout* columns_;
    QWidget* leftBox_;
    QWidget* rightBox_;
    QVBoxLayout* left_;
    QVBoxLayout* right_;
    ui::ControlApiCard* card_ = nullptr;
    ui::RequestLog* log_ = nullptr;
    ui::SectionLabel* curlLabel_;
    ui::SectionLabel* recentLabel_;
    CommandStep* steps_[3];
    std::optional<QString> routeName_;
    // What the card shows of the state, and the log: each part is built again only when it changes.
    DerivedValue<std::tuple<bool, bool, std::optional<QString>>>* cardFace_;
    DerivedValue<QList<foundation::RequestLogEntryPtr>>* logEntries_;
};

}  // namespace vepra
