/*
 * Builds a card from a snapshot of the control interface's state and reports what the user asks
 * for. Tapping the card and flipping its switch both end in change, which emits switched. Neither
 * alters enabled_ or the switch, so the card keeps showing the old state until its owner acts on
 * the signal. The status line is worked out once, in the constructor.
 */
#include "ui/widgets/control_api_card.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_switch.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {
namespace {

// The status line's round marker. Its colour is fixed at construction, so it needs no repaint
// logic.
class Dot : public QWidget {
public:
    Dot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

}  // namespace

ControlApiCard::ControlApiCard(bool enabled, bool listening, const QString& listeningText, std::optional<QString> error,
                               QWidget* parent)
    : TappableCard(parent), enabled_(enabled) {
    const UiLocalizations& l10n = UiLocalizations::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(17, 17, 17, 17);
    column->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString titleText = pick(l10n, QStringLiteral("Control API"), QStringLiteral("API کنترل"));
    const QString subtitleText =
        pick(l10n, QStringLiteral("Let scripts and CI tests drive playback."),
             QStringLiteral("اسکریپت‌ها و تست‌های CI پخش را کنترل کنند."));
    auto* title = new QLabel(titleText, this);
    applyTextStyle(title, AppTypography::subtitle().withSize(16));
    auto* subtitle = new ParagraphLabel(subtitleText, AppTypography::caption(), this);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    switch_ = new AppSwitch(enabled, this);
    // The switch has no text of its own, so a screen reader gets the title and the explanation
    // from here.
    switch_->setAccessibleName(titleText + QStringLiteral(". ") + subtitleText);
    // The switch accepts its own clicks, so one on it does not also tap the card behind it.
    connect(switch_, &AppSwitch::toggledTo, this, [this](bool value) { change(value); });
    head->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(head);

    QString text;
    // An error wins over listening, so a card given both shows the error. The last case depends on
    // listening alone, not on enabled. The colour chosen here serves both the dot and the text.
    if (error) {
        statusColor_ = AppColors::color(AppColors::error);
        text = *error;
    } else if (listening) {
        statusColor_ = AppColors::color(AppColors::success);
        text = listeningText;
    } else {
        statusColor_ = AppColors::color(AppColors::muted);
        text = pick(l10n, QStringLiteral("Off"), QStringLiteral("خاموش"));
    }
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(new Dot(statusColor_, this), 0, Qt::AlignVCenter);
    status_ = new QLabel(text, this);
    // An error or a listening text can be long; it wraps instead of widening the card.
    status_->setWordWrap(true);
    // An address reads in the code face; a Persian sentence around it in the reading face.
    status_->setFont(AppTypography::wordsAware(AppTypography::code(), text).font());
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, statusColor_);
    status_->setPalette(p);
    followDirection(status_);
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);

    // With enabled true, a tap asks for false, the same value the switch would send. Repeated taps
    // ask for the same value again, since enabled_ does not change here.
    connect(this, &TappableCard::tapped, this, [this] { change(!enabled_); });
    // The switch is the keyboard's way to it.
    setFocusPolicy(Qt::NoFocus);
}

void ControlApiCard::change(bool value) {
    // The area is read at each change, so one set after construction is used.
    guarded(reportArea(), [&] { emit switched(value); });
}

QString ControlApiCard::statusText() const { return plainText(status_); }
QColor ControlApiCard::statusColor() const { return statusColor_; }

}  // namespace ui
