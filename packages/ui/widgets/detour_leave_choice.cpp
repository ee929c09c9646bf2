/*
 * Asks where a detour should begin and offers two cards, each with a title and an explanation. The
 * texts are composed once in the constructor, from the language and the distance at that moment.
 * Either card leads to choose, which emits the matching value inside guarded. The widget remembers
 * no choice, so a second tap emits again and closing the question is up to whoever listens.
 */
#include "ui/widgets/detour_leave_choice.h"

#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace ui {
namespace {

// The card belongs to the parent through Qt, but the caller still has to add it to a layout and
// connect its tap.
TappableCard* optionCard(AppIcon icon, const QString& title, const QString& text, QWidget* parent) {
    auto* card = new TappableCard(parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(15, 13, 15, 13);
    row->setSpacing(12);
    auto* glyph = new QLabel(card);
    glyph->setFixedSize(24, 24);
    // Rendered for the pixel ratio at construction; the label keeps this pixmap afterwards.
    glyph->setPixmap(AppIcons::pixmap(icon, 24, AppColors::color(AppColors::primary), card->devicePixelRatioF()));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, card);
    applyTextStyle(titleLabel, AppTypography::subtitle());
    auto* textLabel = new ParagraphLabel(text, AppTypography::caption(), card);
    texts->addWidget(titleLabel);
    texts->addWidget(textLabel);
    row->addLayout(texts, 1);
    // The card itself has no text, only child labels, so both are joined into one name for a
    // screen reader.
    card->setAccessibleName(title + QStringLiteral(". ") + text);
    return card;
}

}  // namespace

// Static, so the wording can be had without building the widget.
QString DetourLeaveChoice::atStartTextFor(double meters) {
    const UiLocalizations& l10n = UiLocalizations::current();
    // The limit is inclusive: 20 gives the sentence with the distance, 19.9 the one saying both
    // choices are the same. A negative distance takes the second sentence too.
    if (meters >= 20) {
        // Each language gets a whole sentence because the distance stands in the middle of the
        // English one and at the start of the Persian one.
        return pick(
            l10n,
            QStringLiteral("Keep following the route for ") + Fmt::km(meters) + QStringLiteral(", then turn off."),
            Fmt::km(meters) + QStringLiteral(" دیگر در مسیر ادامه بدهد، بعد بپیچد."));
    }
    return pick(
        l10n, QStringLiteral("The detour starts here, so this is the same as Now."),
        QStringLiteral(
            "انحراف از همین‌جا شروع می‌شود، پس با «همین حالا» فرقی ندارد."));
}

DetourLeaveChoice::DetourLeaveChoice(const QString& detourName, double metersToStart, QWidget* parent)
    : QWidget(parent) {
    const UiLocalizations& l10n = UiLocalizations::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    title_ = pick(l10n, QStringLiteral("Detour: "), QStringLiteral("انحراف: ")) + detourName;
    auto* title = new ParagraphLabel(title_, AppTypography::title(), this);
    column->addWidget(title);
    auto* explanation = new ParagraphLabel(
        pick(
            l10n,
            QStringLiteral("Where should the location leave the route? It rejoins where the detour ends either way."),
            QStringLiteral(
                "موقعیت از کجا از مسیر جدا شود؟ در هر دو حالت، جایی که انحراف تمام می‌شود به مسیر برمی‌گردد.")),
        AppTypography::caption(), this);
    column->addWidget(explanation);
    now_ = optionCard(AppIcon::turnRight, pick(l10n, QStringLiteral("Now"), QStringLiteral("همین حالا")),
                      pick(l10n, QStringLiteral("Leave from where the location is."),
                           QStringLiteral("از همین جایی که موقعیت هست جدا شود.")),
                      this);
    // Kept as well as shown. It does not follow the location, so a changed distance needs a new
    // widget.
    atStartText_ = atStartTextFor(metersToStart);
    atStart_ = optionCard(AppIcon::route,
                          pick(l10n, QStringLiteral("Where the detour starts"),
                               QStringLiteral("جایی که انحراف شروع می‌شود")),
                          atStartText_, this);
    column->addWidget(now_);
    column->addWidget(atStart_);
    // The second card stays tappable when its text says it equals the first, and it still reports
    // atStart.
    connect(now_, &TappableCard::tapped, this, [this] { choose(route_core::DetourLeave::now); });
    connect(atStart_, &TappableCard::tapped, this, [this] { choose(route_core::DetourLeave::atStart); });
}

// The area is held in three places: here for the handlers of chosen, and in each card for its own
// taps. Setting it on one card alone would split the reports.
void DetourLeaveChoice::setReportArea(const QString& area) {
    area_ = area;
    now_->setReportArea(area);
    atStart_->setReportArea(area);
}

// The one place chosen is emitted, so both cards report a failing handler under the same area.
void DetourLeaveChoice::choose(route_core::DetourLeave leave) {
    guarded(area_, [&] { emit chosen(leave); });
}

}  // namespace ui
