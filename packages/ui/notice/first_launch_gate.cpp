#include "ui/notice/first_launch_gate.h"

#include "foundation/events/app_errors.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/notice/first_launch_notice.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>

namespace ui {
namespace {

QCoro::Task<void> readAnswer(QPointer<FirstLaunchGate> gate, std::shared_ptr<const NoticeStore> store,
                             std::function<void(bool)> deliver) {
    bool accepted = false;
    try {
        accepted = co_await store->accepted();
    } catch (...) {
        accepted = false;
    }
    // An answer that arrives after the gate is gone is dropped.
    if (!gate) co_return;
    deliver(accepted);
}

QCoro::Task<void> writeAcceptance(std::shared_ptr<const NoticeStore> store) {
    try {
        co_await store->accept();
    } catch (...) {
        // Not shown and not reported: the user goes on, and the notice shows again at the next start.
    }
}

}  // namespace

FirstLaunchGate::FirstLaunchGate(std::shared_ptr<const NoticeStore> store, QWidget* child, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), child_(child) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    blank_ = new QWidget(this);
    stack_->addWidget(blank_);
    if (child_) stack_->addWidget(child_);
    stack_->setCurrentWidget(blank_);
}

void FirstLaunchGate::setChild(QWidget* child) {
    if (child_ || !child) return;
    child_ = child;
    stack_->addWidget(child_);
    if (accepted_.value_or(false)) stack_->setCurrentWidget(child_);
}

QWidget* FirstLaunchGate::shown() const { return stack_->currentWidget(); }

void FirstLaunchGate::showTermsAddress(const QString& address) {
    if (notice_) notice_->showAddress(address);
}

void FirstLaunchGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    QPointer<FirstLaunchGate> self(this);
    auto task = readAnswer(self, store_, [self](bool accepted) {
        if (self) self->answer(accepted);
    });
    Q_UNUSED(task);
}

void FirstLaunchGate::answer(bool accepted) {
    if (accepted_) return;  // acknowledged meanwhile
    accepted_ = accepted;
    if (accepted) {
        if (child_) stack_->setCurrentWidget(child_);
    } else {
        showNotice();
    }
    emit answered();
}

void FirstLaunchGate::showNotice() {
    FirstLaunchNotice* old = notice_;
    notice_ = new FirstLaunchNotice(this);
    noticeFa_ = UiLocalizations::current().isFa();
    connect(notice_, &FirstLaunchNotice::acceptTapped, this, &FirstLaunchGate::accept);
    connect(notice_, &FirstLaunchNotice::termsTapped, this, &FirstLaunchGate::termsRequested);
    stack_->addWidget(notice_);
    stack_->setCurrentWidget(notice_);
    if (old) {
        stack_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

void FirstLaunchGate::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The notice is written in the language of its making: a new language makes it anew.
    if (event->type() == QEvent::LanguageChange && notice_ && noticeFa_ != UiLocalizations::current().isFa()) {
        showNotice();
    }
}

void FirstLaunchGate::accept() {
    // The application shows at once; the file is written without waiting.
    accepted_ = true;
    if (child_) stack_->setCurrentWidget(child_);
    if (notice_) {
        FirstLaunchNotice* old = notice_;
        notice_ = nullptr;
        stack_->removeWidget(old);
        old->hide();
        old->deleteLater();  // this runs inside the notice's own button handler
    }
    emit answered();
    auto task = writeAcceptance(store_);
    Q_UNUSED(task);
}

void FirstLaunchGate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColors::color(AppColors::scaffold));
}

}  // namespace ui
