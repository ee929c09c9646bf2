#include "ui/widgets/route_card_delegate.h"

#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <iterator>
#include <vector>

namespace ui {
namespace {

// Enough for the rows of a tall window and the ones just scrolled past.
constexpr int kKeptCards = 64;

}  // namespace

struct RouteCardDelegate::Stamp {
    route_core::SavedRoute route;
    RouteCard::Options options;
    // A child of the list's viewport, which may delete it first.
    QPointer<RouteCard> card;
    // The card as last drawn, and what it was drawn with.
    QPixmap picture;
    bool pictureHovered = false;
    bool picturePressed = false;
    bool pictureEnabled = false;
    quint64 used = 0;
    ~Stamp() { delete card.data(); }
};

RouteCardDelegate::RouteCardDelegate(CardListView* view) : CardDelegate(view), view_(view) {}

RouteCardDelegate::~RouteCardDelegate() = default;

void RouteCardDelegate::forgetCards() {
    stamps_.clear();
    std::fill(std::begin(heights_), std::end(heights_), -1);
}

RouteCard* RouteCardDelegate::cardFor(const QModelIndex& index, int width) const {
    const auto* route = index.data(RouteRole).value<const route_core::SavedRoute*>();
    if (!route) return nullptr;
    const RouteCard::Options options = index.data(OptionsRole).value<RouteCard::Options>();
    std::shared_ptr<Stamp>& stamp = stamps_[route->id];
    if (!stamp || !(stamp->route == *route) || !(stamp->options == options)) {
        if (!stamp) stamp = std::make_shared<Stamp>();
        stamp->route = *route;
        stamp->options = options;
        // A hidden child of the list, so it draws with the list's font, palette and direction.
        delete stamp->card.data();
        stamp->card = new RouteCard(*route, options, view_->viewport());
        stamp->card->setReportArea(view_->area());
        stamp->card->hide();
        stamp->picture = QPixmap();
    }
    stamp->used = ++uses_;
    RouteCard* card = stamp->card.data();
    // A card that takes only long presses still looks live.
    card->setEnabled(view_->interactive(index) || view_->longPressable(index));
    const int height = card->sizeHint().height();
    if (card->size() != QSize(width, height)) card->resize(width, height);
    if (stamps_.size() > kKeptCards) {
        // The least recently painted go first.
        std::vector<std::pair<quint64, QString>> byUse;
        for (auto it = stamps_.cbegin(); it != stamps_.cend(); ++it) byUse.emplace_back(it.value()->used, it.key());
        std::sort(byUse.begin(), byUse.end());
        for (std::size_t i = 0; i < byUse.size() - kKeptCards / 2; ++i) stamps_.remove(byUse[i].second);
        // `card` is the most recent, so it stayed.
    }
    return card;
}

void RouteCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect rect = option.rect.adjusted(0, 0, 0, -view_->gap());
    RouteCard* card = cardFor(index, rect.width());
    if (!card) return;
    const bool interactive = view_->interactive(index);
    const bool hovered = interactive && view_->hoveredIndex() == index;
    const bool pressed = interactive && view_->pressedIndex() == index;
    card->showInteraction(hovered, pressed);
    // Drawn into a picture of its own rather than through this painter: a card rendered inside
    // the list's paint loses its children and its size when the whole window is grabbed.
    Stamp& stamp = *stamps_.value(index.data(RouteRole).value<const route_core::SavedRoute*>()->id);
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (stamp.picture.isNull() || stamp.picture.deviceIndependentSize().toSize() != card->size() ||
        stamp.picture.devicePixelRatio() != ratio || stamp.pictureHovered != hovered ||
        stamp.picturePressed != pressed || stamp.pictureEnabled != card->isEnabled()) {
        QPixmap picture(card->size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        card->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        stamp.picture = std::move(picture);
        stamp.pictureHovered = hovered;
        stamp.picturePressed = pressed;
        stamp.pictureEnabled = card->isEnabled();
    }
    painter->drawPixmap(rect.topLeft(), stamp.picture);
    if (view_->showsFocus() && view_->currentIndex() == index) {
        // The keyboard's place: a ring inside the card's border.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const double inset = card->borderWidth() + 2.5;
        QColor ring = AppColors::color(AppColors::primary);
        ring.setAlphaF(0.55);
        painter->setPen(QPen(ring, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(roundedPath(QRectF(rect).adjusted(inset, inset, -inset, -inset), 16 - inset));
        painter->restore();
    }
}

int RouteCardDelegate::shapeOf(const RouteCard::Options& options) {
    return (options.status ? 1 : 0) + (options.selected || options.status ? 2 : 0);
}

QSize RouteCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Every card of a shape is as tall: its lines are single and its thumbnail fixed; a pill and
    // a wider border make it taller. A list view asks every row's size at each change of a row.
    const QVariant shape = index.data(ShapeRole);
    const int variant = shape.isValid() ? std::clamp(shape.toInt(), 0, 3)
                                        : shapeOf(index.data(OptionsRole).value<RouteCard::Options>());
    if (heights_[variant] < 0) {
        RouteCard* card = cardFor(index, std::max(1, view_->viewport()->width()));
        heights_[variant] = card ? card->sizeHint().height() : 0;
    }
    const int width = option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
    return QSize(width, heights_[variant] + view_->gap());
}

}  // namespace ui
