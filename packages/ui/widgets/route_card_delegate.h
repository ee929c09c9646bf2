#pragma once

#include "route_core/library/saved_route.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/route_card.h"

#include <QHash>

#include <memory>

namespace ui {

class CardListView;

// Paints each row of a route list as the library's route card. The model gives the route
// (`RouteRole`, a `const route_core::SavedRoute*` valid while the row is) and what its card shows
// (`OptionsRole`, a `RouteCard::Options`); `CardListView::InteractiveRole` false paints the card
// as a disabled one. The cards painted are kept for the rows in view, so a repaint that changes
// nothing makes none.
class RouteCardDelegate : public CardDelegate {
    Q_OBJECT
public:
    static constexpr int RouteRole = Qt::UserRole + 1;
    static constexpr int OptionsRole = Qt::UserRole + 2;
    // Optional: the row's `shapeOf` its options, which a view that sizes every row asks cheaply.
    static constexpr int ShapeRole = Qt::UserRole + 3;

    explicit RouteCardDelegate(CardListView* view);
    ~RouteCardDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void forgetCards() override;

    // The card a row is painted with, at the given width; null for a row without a route.
    RouteCard* cardFor(const QModelIndex& index, int width) const;
    // Which of a card's heights the options make: with a status pill (1) and with the wider
    // border (2).
    static int shapeOf(const RouteCard::Options& options);

private:
    struct Stamp;
    CardListView* view_;
    mutable QHash<QString, std::shared_ptr<Stamp>> stamps_;
    mutable quint64 uses_ = 0;
    // The height of a card by its shape.
    mutable int heights_[4] = {-1, -1, -1, -1};
};

}  // namespace ui

Q_DECLARE_METATYPE(const route_core::SavedRoute*)
Q_DECLARE_METATYPE(ui::RouteCard::Options)
