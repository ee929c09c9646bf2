#include "features/places/presentation/place_search_bar.h"

#include "app/shell/busy_spinner.h"
#include "app/shell/guarded.h"
#include "features/places/application/places_providers.h"
#include "features/places/presentation/raised_box.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "route_core/events/app_errors.h"
#include "route_core/place/place_suggest.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/style_util.h"
#include "ui/widgets/tap_surface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("places");

// One hit: a place icon, its name (its address when it has none) and the address below.
ui::TapSurface* hitRow(const route_core::PlaceHit& hit, QWidget* parent) {
    auto* row = new ui::TapSurface(parent);
    row->setReportArea("places");
    row->setObjectName(QStringLiteral("placeHitRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 8, 14, 8);
    line->setSpacing(14);
    auto* icon = new QLabel(row);
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::place, 22, ui::AppColors::color(ui::AppColors::muted)));
    icon->setFixedSize(22, 22);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new ui::ElidedLabel(hit.name.isEmpty() ? hit.address : hit.name, row);
    title->setObjectName(QStringLiteral("hitTitle"));
    title->setFont(ui::AppTypography::body().font());
    auto* subtitle = new ui::ElidedLabel(hit.address, row);
    subtitle->setObjectName(QStringLiteral("hitSubtitle"));
    subtitle->setFont(ui::AppTypography::caption().font());
    subtitle->setColor(ui::AppColors::color(ui::AppColors::muted));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    row->setAccessibleName(title->text());
    row->setAccessibleDescription(hit.address);
    return row;
}

}  // namespace

PlaceSearchBar::PlaceSearchBar(const PlacesUses& uses, QWidget* parent) : QWidget(parent), uses_(uses) {
    setObjectName(QStringLiteral("placeSearchBar"));
    // The run's suggester outlives every screen; the bar only borrows it.
    std::shared_ptr<route_core::PlaceSuggester> suggester(&uses.placeSuggest(),
                                                          [](route_core::PlaceSuggester*) {});
    ahead_ = std::make_unique<route_core::TypeAhead>(std::move(suggester), 3, std::chrono::milliseconds(350));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6 - RaisedBox::kShadow);

    box_ = new RaisedBox(12, this);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(RaisedBox::kShadow + 12, RaisedBox::kShadow - 1, RaisedBox::kShadow + 6,
                            RaisedBox::kShadow + 1);
    row->setSpacing(8);
    auto* icon = new QLabel(box_);
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::search, 20, ui::AppColors::color(ui::AppColors::muted)));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("placeSearchField"));
    field_->setFrame(false);
    field_->setFixedHeight(44);
    field_->setFont(ui::AppTypography::body().font());
    field_->setStyleSheet(
        QStringLiteral("QLineEdit#placeSearchField { background: transparent; color: %1; border: none; }")
            .arg(ui::AppColors::hex(ui::AppColors::ink)));
    QPalette palette = field_->palette();
    palette.setColor(QPalette::PlaceholderText, ui::AppColors::color(ui::AppColors::muted));
    field_->setPalette(palette);
    row->addWidget(field_, 1);
    spinner_ = new BusySpinner(18, box_);
    spinner_->setObjectName(QStringLiteral("placeSearchSpinner"));
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    clear_ = new QToolButton(box_);
    clear_->setObjectName(QStringLiteral("placeSearchClear"));
    clear_->setAutoRaise(true);
    clear_->setIcon(ui::AppIcons::icon(ui::AppIcon::close, 18, ui::AppColors::color(ui::AppColors::muted)));
    clear_->setIconSize(QSize(18, 18));
    clear_->setFixedSize(32, 32);
    clear_->setCursor(Qt::PointingHandCursor);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    column->addWidget(box_);

    results_ = new RaisedBox(12, this);
    results_->setObjectName(QStringLiteral("placeResults"));
    auto* inside = new QVBoxLayout(results_);
    inside->setContentsMargins(RaisedBox::kShadow, RaisedBox::kShadow + 3, RaisedBox::kShadow, RaisedBox::kShadow + 5);
    inside->setSpacing(0);
    messageLabel_ = new QLabel(results_);
    messageLabel_->setObjectName(QStringLiteral("placeSearchMessage"));
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setContentsMargins(14, 8, 14, 8);
    ui::applyTextStyle(messageLabel_, ui::AppTypography::body().withColor(ui::AppColors::muted));
    inside->addWidget(messageLabel_);
    rowsBox_ = new QWidget(results_);
    rowsColumn_ = new QVBoxLayout(rowsBox_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(0);
    inside->addWidget(rowsBox_);
    column->addWidget(results_);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { guarded(kArea, this, [&] { typed(text); }); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { guarded(kArea, this, search()); });
    connect(clear_, &QToolButton::clicked, this, [this] { guarded(kArea, this, [&] { clear(); }); });
    retranslate();
}

PlaceSearchBar::~PlaceSearchBar() {
    // Answers still on their way find nothing to call back.
    ahead_->cancel();
}

QWidget* PlaceSearchBar::resultsCard() const { return results_; }

bool PlaceSearchBar::showsResults() const { return !results_->isHidden(); }

void PlaceSearchBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlaceSearchBar::retranslate() {
    field_->setPlaceholderText(T(QStringLiteral("Search an address, city or place"),
                                 QStringLiteral("جست‌وجوی نشانی، شهر یا مکان")));
    field_->setAccessibleName(field_->placeholderText());
    clear_->setToolTip(T(QStringLiteral("Clear"), QStringLiteral("پاک کردن")));
    clear_->setAccessibleName(clear_->toolTip());
    refresh();
}

std::optional<route_core::GeoPoint> PlaceSearchBar::near() const {
    if (const auto& selected = uses_.selectedPlace().state()) return selected->point;
    return uses_.placesStartPoint().value();
}

void PlaceSearchBar::typed(const QString& text) {
    refresh();
    QPointer<PlaceSearchBar> self(this);
    ahead_->typed(text, near(), [self](std::vector<route_core::PlaceHit> hits) {
        // A search under way has the last word.
        if (!self || self->searching_) return;
        self->hits_ = std::move(hits);
        self->message_.reset();
        self->refresh();
    });
}

QCoro::Task<void> PlaceSearchBar::search() {
    const QString text = field_->text();
    const QString query = text.trimmed();
    if (query.isEmpty()) co_return;
    ahead_->cancel();
    const RunTicket ticket = searches_.next();
    searching_ = true;
    message_.reset();
    refresh();
    // An answer counts only while the bar is shown and no newer search began.
    auto current = [&ticket] { return ticket.current(); };

    std::vector<route_core::PlaceHit> hits;
    try {
        auto searching = uses_.geoApi().search(query, near());
        hits = co_await std::move(searching);
    } catch (const GeoSearchException& e) {
        route_core::reportCurrent(kArea);
        if (!current()) co_return;
        message_ = Message{false, e.message()};
        searching_ = false;
        refresh();
        co_return;
    } catch (...) {
        if (current()) {
            searching_ = false;
            refresh();
        }
        throw;
    }
    if (!current()) co_return;
    hits_ = std::move(hits);
    message_ = hits_.empty() ? std::optional<Message>(Message{true, text}) : std::nullopt;
    searching_ = false;
    refresh();
}

void PlaceSearchBar::pick(std::size_t index) {
    if (index >= hits_.size()) return;
    const route_core::PlaceHit hit = hits_[index];
    ahead_->cancel();
    uses_.selectedPlace().select(hit.point, true, hit.name.isEmpty() ? hit.address : hit.name);
    field_->clearFocus();
    hits_.clear();
    refresh();
}

void PlaceSearchBar::clear() {
    ahead_->cancel();
    field_->clear();
    hits_.clear();
    message_.reset();
    refresh();
}

QString PlaceSearchBar::message() const {
    if (!message_) return QString();
    const AppLocalizations& l10n = AppLocalizations::current();
    return message_->nothingFound ? AppLabels::nothingFound(l10n, message_->text)
                                  : localizeMessage(l10n, appName(l10n), message_->text);
}

void PlaceSearchBar::refresh() {
    spinner_->setVisible(searching_);
    clear_->setVisible(!searching_ && !field_->text().isEmpty());
    const bool withMessage = message_.has_value();
    results_->setVisible(withMessage || !hits_.empty());
    messageLabel_->setVisible(withMessage);
    if (withMessage) {
        messageLabel_->setText(message());
        ui::followDirection(messageLabel_);
    }
    rowsBox_->setVisible(!withMessage && !hits_.empty());
    rebuildRows();
}

void PlaceSearchBar::rebuildRows() {
    if (rowsShown_ == hits_) return;
    rowsShown_ = hits_;
    for (ui::TapSurface* r : rows_) {
        rowsColumn_->removeWidget(r);
        r->hide();
        // Later: the row being tapped may be the one that goes.
        r->deleteLater();
    }
    rows_.clear();
    for (std::size_t i = 0; i < hits_.size(); ++i) {
        ui::TapSurface* r = hitRow(hits_[i], rowsBox_);
        connect(r, &ui::TapSurface::tapped, this, [this, i] { guarded(kArea, this, [&] { pick(i); }); });
        rowsColumn_->addWidget(r);
        rows_.append(r);
    }
}

}  // namespace vepra
