/*
 * Shows a small card with a spinner and a text naming the kind of reroute under way. The same text
 * function serves the constructor and the language change, so both give the same wording.
 */
#include "features/reroute/presentation/reroute_progress.h"

#include "l10n/app_labels.h"
#include "shell/frame/busy_spinner.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vepra {

RerouteProgress::RerouteProgress(route_core::RerouteKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setObjectName(QStringLiteral("rerouteProgress"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ui::CardFrame(this);
    outer->addWidget(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new BusySpinner(16, card), 0, Qt::AlignVCenter);
    text_ = ui::textLabel(textFor(kind), ui::AppTypography::caption().withColor(ui::AppColors::ink), card);
    row->addWidget(text_, 0, Qt::AlignVCenter);
}

QString RerouteProgress::textFor(route_core::RerouteKind kind) {
    // The second part begins with its own colon, so the label is joined without a space.
    return AppLabels::rerouteLabel(AppLocalizations::current(), kind) +
           T(QStringLiteral(": finding a road\u2026"), QStringLiteral(": در حال پیدا کردن راه\u2026"));
}

void RerouteProgress::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label holds finished text, not a key, so it must be built again from the stored kind
    // when the language switches.
    if (event->type() == QEvent::LanguageChange) text_->setText(textFor(kind_));
}

}  // namespace vepra
