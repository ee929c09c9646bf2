#pragma once

#include "ui/notice/notice_store.h"

#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;

namespace ui {

class FirstLaunchNotice;

// Shows the first-launch notice until it is acknowledged, then the page it guards. While the
// stored answer is read, only the plain page background shows. The notice's terms button emits
// `termsRequested`.
class FirstLaunchGate : public QWidget {
    Q_OBJECT
public:
    FirstLaunchGate(std::shared_ptr<const NoticeStore> store, QWidget* child, QWidget* parent = nullptr);

    // None until the store has answered.
    std::optional<bool> accepted() const { return accepted_; }
    QWidget* child() const { return child_; }
    // Takes the guarded page, made already with this gate as its parent so that its widgets are
    // never moved (moving a built tree restyles every widget in it); only when there is none yet.
    void setChild(QWidget* child);
    // The notice while it is shown, else null.
    FirstLaunchNotice* notice() const { return notice_; }
    // What shows now: the blank area, the notice or the child.
    QWidget* shown() const;
    // While the notice shows: says that no browser opened and shows the terms' address to copy.
    void showTermsAddress(const QString& address);

signals:
    // The store's answer arrived, or the user acknowledged.
    void answered();
    void termsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void answer(bool accepted);
    void accept();
    void showNotice();
    std::shared_ptr<const NoticeStore> store_;
    QWidget* child_;
    QWidget* blank_;
    FirstLaunchNotice* notice_ = nullptr;
    QStackedLayout* stack_;
    std::optional<bool> accepted_;
    bool started_ = false;
    bool noticeFa_ = false;
};

}  // namespace ui
