#include "shell/frame/menu_choice.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace vepra {
namespace {

// The row of a titled entry. It lets the menu handle the pointer and paints the wash of the
// entry the menu has active.
class TitledRow : public QWidget {
public:
    TitledRow(QMenu* menu, QAction* action, std::optional<ui::AppIcon> icon, const QString& title,
              const QString& subtitle)
        : QWidget(menu), menu_(menu), action_(action) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumHeight(48);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 24, 4);
        row->setSpacing(12);
        if (icon) {
            auto* glyph = new QLabel(this);
            glyph->setFixedSize(20, 20);
            glyph->setPixmap(
                ui::AppIcons::pixmap(*icon, 20, ui::AppColors::color(ui::AppColors::secondary), devicePixelRatioF()));
            row->addWidget(glyph, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(0);
        auto* titleLabel = ui::textLabel(title, ui::AppTypography::body(), this);
        titleLabel->setObjectName(QStringLiteral("entryTitle"));
        texts->addWidget(titleLabel);
        if (!subtitle.isEmpty()) {
            auto* subtitleLabel = ui::textLabel(subtitle, ui::AppTypography::caption(), this);
            subtitleLabel->setObjectName(QStringLiteral("entrySubtitle"));
            texts->addWidget(subtitleLabel);
        }
        row->addLayout(texts, 1);
        setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(". ") + subtitle);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (menu_ && menu_->activeAction() == action_) {
            QPainter painter(this);
            painter.fillRect(rect(), ui::AppColors::color(ui::AppColors::scaffold));
        }
    }

private:
    QPointer<QMenu> menu_;
    QAction* action_;
};

}  // namespace

namespace detail {
void MenuAnswer::finish(QAction* action) {
    if (done_) return;
    done_ = true;
    emit answered(action);
}
}  // namespace detail

QAction* addTitledEntry(QMenu* menu, std::optional<ui::AppIcon> icon, const QString& title, const QString& subtitle) {
    auto* action = new QWidgetAction(menu);
    action->setText(title);
    action->setDefaultWidget(new TitledRow(menu, action, icon, title, subtitle));
    menu->addAction(action);
    // The row paints the active entry's wash; the menu repaints only its own items.
    QObject::connect(menu, &QMenu::hovered, action->defaultWidget(), [menu] {
        for (QAction* a : menu->actions()) {
            if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget()) w->defaultWidget()->update();
        }
    });
    return action;
}

QPoint readingSidePosition(QMenu* menu, QPoint global) {
    // A menu opened over a map (laid out left to right) still reads in the language's direction.
    menu->setLayoutDirection(QGuiApplication::layoutDirection());
    menu->ensurePolished();
    if (menu->layoutDirection() != Qt::RightToLeft) return global;
    return global - QPoint(menu->sizeHint().width(), 0);
}

QCoro::Task<QAction*> chooseFromMenu(QMenu* menu, QPoint global) {
    QPointer<QMenu> guard(menu);
    auto* answer = new detail::MenuAnswer(menu);
    QObject::connect(menu, &QMenu::triggered, answer, [answer](QAction* action) { answer->finish(action); });
    // A choice is announced right after the menu hides; a dismissal is known once that moment
    // has passed.
    QObject::connect(menu, &QMenu::aboutToHide, answer,
                     [answer] { QTimer::singleShot(0, answer, [answer] { answer->finish(nullptr); }); });
    auto answered = qCoro(answer, &detail::MenuAnswer::answered);
    menu->popup(readingSidePosition(menu, global));
    QAction* chosen = co_await std::move(answered);
    if (guard) guard->deleteLater();
    co_return chosen;
}

}  // namespace vepra
