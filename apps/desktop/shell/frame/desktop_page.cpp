#include "shell/frame/desktop_page.h"

#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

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
    setBody(body ? body : new QWidget(this));
}

QString DesktopPage::title() const { return ui::plainText(title_); }

void DesktopPage::setTitle(const QString& title) {
    title_->setText(title);
    ui::followDirection(title_);
}

void DesktopPage::setBody(QWidget* body) {
    if (body_) {
        column_->removeWidget(body_);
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
