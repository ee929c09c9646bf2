/*
 * Puts a title row above a page's body and lets the row's buttons drop to icons when space is
 * short. Resize and layout-request events drive the fit, which weighs the title and the actions'
 * labelled width against the row. A swapped body or actions widget leaves its layout before the
 * new one enters it.
 */
#include "shell/frame/desktop_page.h"

#include "ui/theme/app_typography.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vepra {

DesktopPage::DesktopPage(const QString& title, QWidget* body, QWidget* actions, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(0);
    titleRow_ = new QHBoxLayout();
    titleRow_->setContentsMargins(0, 0, 0, 0);
    titleRow_->setSpacing(8);
    // As tall as a row of buttons on every page, so the title stands still between pages with and
    // without actions.
    titleRow_->addStrut(kTitleRowHeight);
    title_ = ui::textLabel(title, ui::AppTypography::title(), this);
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleRow_->addWidget(title_, 1);
    column_->addLayout(titleRow_);
    column_->addSpacing(16);
    setActions(actions);
    // An empty widget stands in for a missing body, so something takes the stretch below the title
    // row.
    setBody(body ? body : new QWidget(this));
}

bool DesktopPage::event(QEvent* event) {
    // A layout request also follows a child's changed size hint, such as a new title, so the fit
    // is not tied to resizing.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) fitActions();
    return QWidget::event(event);
}

void DesktopPage::fitActions() {
    if (!actions_) return;
    const QList<ui::AppButton*> buttons = actions_->findChildren<ui::AppButton*>();
    // The sum is the width with labels even while the buttons are compact: a 40 px icon button
    // whose labelled hint is 120 px adds 80 back. Comparing the compact width instead would make
    // the buttons flip between the two forms.
    int labelled = actions_->sizeHint().width();
    for (const ui::AppButton* b : buttons) {
        if (b->compact() && b->isVisibleTo(actions_)) labelled += b->labelledSizeHint().width() - b->sizeHint().width();
    }
    const QMargins m = column_->contentsMargins();
    // At a width of 800 the room is 800 - 24 - 24 - 8 = 744.
    const int room = width() - m.left() - m.right() - titleRow_->spacing();
    const bool compact = title_->sizeHint().width() + labelled > room;
    for (ui::AppButton* b : buttons) b->setCompact(compact);
}

QString DesktopPage::title() const { return ui::plainText(title_); }

void DesktopPage::setTitle(const QString& title) {
    title_->setText(title);
    ui::followDirection(title_);
}

void DesktopPage::setBody(QWidget* body) {
    if (body_) {
        column_->removeWidget(body_);
        // Deletion waits for the event loop, so a signal from the old body may lead here.
        body_->deleteLater();
    }
    body_ = body;
    if (body_) column_->addWidget(body_, 1);
}

void DesktopPage::setActions(QWidget* actions) {
    if (actions_) {
        titleRow_->removeWidget(actions_);
        actions_->deleteLater();
    }
    actions_ = actions;
    if (actions_) titleRow_->addWidget(actions_, 0, Qt::AlignVCenter);
}

}  // namespace vepra
