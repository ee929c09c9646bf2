/*
 * Turns what is typed in a borrowed line edit into place hits or a message, and draws them. Typing
 * goes through the type-ahead and Enter through the search coroutine; both deliver to showHits,
 * which rebuilds the rows, and refresh then decides what is visible and emits changed. Two ticket
 * counters guard the late answers: requests_ tells whether an answer is still wanted, searches_
 * which search may switch the spinner off. Picking a hit clears everything before the hit is
 * handed on.
 */
#include "ui/widgets/place_search_field.h"

#include "route_core/place/place_suggest.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ui {

PlaceHitRow::PlaceHitRow(const route_core::PlaceHit& hit, const PlaceHitLook& look, QWidget* parent)
    : TapSurface(parent), radius_(look.radius) {
    setObjectName(look.objectName);
    if (!look.keyboard) setFocusPolicy(Qt::NoFocus);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(look.margins);
    line->setSpacing(look.spacing);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        AppIcons::pixmap(AppIcon::place, look.iconSize, AppColors::color(AppColors::muted), devicePixelRatioF()));
    icon->setFixedSize(look.iconSize, look.iconSize);
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(look.textSpacing);
    // A hit without a name is titled by its address, and the address label below then repeats it.
    auto* title = new ElidedLabel(hit.name.isEmpty() ? hit.address : hit.name, this);
    title->setObjectName(QStringLiteral("hitTitle"));
    title->setFont(look.title.font());
    texts->addWidget(title);
    // With addressAlways on, a hit without an address still gets its second label, empty.
    if (look.addressAlways || !hit.address.isEmpty()) {
        auto* address = new ElidedLabel(hit.address, this);
        address->setObjectName(QStringLiteral("hitSubtitle"));
        address->setFont(look.address.font());
        address->setColor(AppColors::color(look.address.color));
        texts->addWidget(address);
    }
    line->addLayout(texts, 1);
    setAccessibleName(title->text());
    setAccessibleDescription(hit.address);
}

QPainterPath PlaceHitRow::surfaceShape() const {
    if (radius_ <= 0) return TapSurface::surfaceShape();
    return roundedPath(QRectF(rect()), radius_);
}

PlaceSearchField::PlaceSearchField(QLineEdit* edit, Uses uses, Look look, QWidget* parent)
    : QWidget(parent), edit_(edit), uses_(std::move(uses)), look_(std::move(look)) {
    setObjectName(QStringLiteral("placeSearchAnswers"));
    // The run's suggester outlives every screen; the field only borrows it.
    ahead_ = std::make_unique<route_core::TypeAhead>(
        std::shared_ptr<route_core::PlaceSuggester>(std::shared_ptr<void>(), uses_.suggester), 3,
        std::chrono::milliseconds(350));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(look_.spacing);
    messageLabel_ = new QLabel(this);
    messageLabel_->setObjectName(QStringLiteral("placeSearchMessage"));
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setContentsMargins(look_.messageMargins);
    applyTextStyle(messageLabel_, look_.message);
    column->addWidget(messageLabel_);
    rowsBox_ = new QWidget(this);
    rowsColumn_ = new QVBoxLayout(rowsBox_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(0);
    column->addWidget(rowsBox_);

    // textChanged also fires when code sets the text, while textEdited fires only for the user's
    // edits. So a text the screen fills in gets its direction but asks for no suggestions.
    connect(edit_, &QLineEdit::textChanged, this, [this] { followText(); });
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { guarded(look_.area, [&] { typed(text); }); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] { uses_.run(search()); });
    // Gives the edit its first direction and, with no answer yet, hides the field.
    followText();
}

PlaceSearchField::~PlaceSearchField() {
    // Answers still on their way find nothing to call back.
    ahead_->cancel();
}

void PlaceSearchField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The message is stored as what happened, so refreshing is enough to put it in the new
    // language.
    if (event->type() == QEvent::LanguageChange) refresh();
    if (event->type() == QEvent::LayoutDirectionChange) followText();
}

void PlaceSearchField::followText() {
    if (look_.latinLeftToRight) {
        // In a right-to-left interface a Latin name or coordinates still read left to right.
        const QString text = edit_->text();
        const Qt::LayoutDirection screen = QGuiApplication::layoutDirection();
        // isRightToLeft goes by the first strongly directed letter, so digits alone count as left
        // to right: in a right-to-left interface "35.7, 51.4" turns the edit, a Persian name does
        // not, and an empty edit follows the interface.
        textLtr_ = screen == Qt::RightToLeft && !text.isEmpty() && !text.isRightToLeft();
        edit_->setLayoutDirection(textLtr_ ? Qt::LeftToRight : screen);
    }
    refresh();
}

void PlaceSearchField::typed(const QString& text) {
    // Taking a ticket makes every earlier one stale, so answers for the previous text are ignored
    // even if they arrive later.
    const foundation::RunTicket ticket = requests_.next();
    ahead_->typed(text, uses_.near(), [this, ticket](std::vector<route_core::PlaceHit> hits) {
        // A search under way has the last word.
        if (!ticket.current() || searching_) return;
        message_.reset();
        showHits(std::move(hits));
    });
    refresh();
}

QCoro::Task<void> PlaceSearchField::search() {
    const QString text = edit_->text();
    const QString query = text.trimmed();
    if (query.isEmpty()) co_return;
    // Suggestions still pending for this text would otherwise compete with the full search.
    ahead_->cancel();
    const foundation::RunTicket ticket = requests_.next();
    // The newest search owns the spinner.
    const foundation::RunTicket spinner = searches_.next();
    searching_ = true;
    message_.reset();
    refresh();
    // Kept here: the field may be gone when the answer comes.
    const auto failureOf = uses_.failure;
    std::vector<route_core::PlaceHit> found;
    std::optional<QString> failure;
    try {
        auto searching = uses_.search(query, uses_.near());
        found = co_await std::move(searching);
    } catch (...) {
        failure = failureOf(std::current_exception());
        if (!failure) {
            // Nothing below runs once this is thrown on, so the spinner is stopped here first.
            if (spinner.current()) {
                searching_ = false;
                refresh();
            }
            throw;
        }
    }
    // Has to come before any member is touched, because the field may have been destroyed during
    // the wait.
    if (!ticket.ownerAlive()) co_return;
    // An older search ending leaves a newer one running.
    if (spinner.current()) searching_ = false;
    // The answer was voided during the wait, by a pick for example. It is dropped, but the refresh
    // still reports that the spinner may have stopped.
    if (!ticket.current()) {
        refresh();
        co_return;
    }
    if (failure) {
        // The earlier hits stay in hits_; whether they show below the failure is up to
        // hitsUnderMessage.
        message_ = Message{false, *failure};
        refresh();
        co_return;
    }
    // The message quotes the text as it was submitted, not the trimmed query that was searched
    // for.
    message_ = found.empty() ? std::optional<Message>(Message{true, text}) : std::nullopt;
    showHits(std::move(found));
}

void PlaceSearchField::pick(std::size_t index) {
    if (index >= hits_.size()) return;
    // A copy, since dropAnswers empties hits_ and a reference into it would dangle by the time
    // picked is emitted.
    const route_core::PlaceHit hit = hits_[index];
    dropAnswers();
    emit picked(hit);
}

void PlaceSearchField::clear() {
    edit_->clear();
    dropAnswers();
}

void PlaceSearchField::dropAnswers() {
    ahead_->cancel();
    // Cancelling stops only the suggestions; the unused ticket voids a full search under way.
    // searches_ is left alone, so that search still switches its spinner off when it ends.
    requests_.next();
    message_.reset();
    showHits({});
}

QString PlaceSearchField::message() const {
    if (!message_) return QString();
    return message_->nothingFound ? uses_.nothingFoundText(message_->text) : uses_.failureText(message_->text);
}

void PlaceSearchField::showHits(std::vector<route_core::PlaceHit> hits) {
    // The same hits keep their row widgets, and with them the focus. The refresh below runs all
    // the same, as the message may have changed.
    if (hits != hits_) {
        hits_ = std::move(hits);
        for (TapSurface* r : rows_) {
            rowsColumn_->removeWidget(r);
            r->hide();
            // Later: the row being tapped may be the one that goes.
            r->deleteLater();
        }
        rows_.clear();
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            auto* r = new PlaceHitRow(hits_[i], look_.hit, rowsBox_);
            r->setReportArea(look_.area);
            // The captured index stays right because the rows are made anew whenever hits_
            // changes.
            connect(r, &TapSurface::tapped, this, [this, i] { pick(i); });
            rowsColumn_->addWidget(r);
            rows_.append(r);
        }
    }
    refresh();
}

void PlaceSearchField::refresh() {
    const bool withMessage = message_.has_value();
    messageLabel_->setVisible(withMessage);
    if (withMessage) {
        messageLabel_->setText(message());
        followDirection(messageLabel_);
    }
    const bool withRows = !hits_.empty() && (look_.hitsUnderMessage || !withMessage);
    rowsBox_->setVisible(withRows);
    // With nothing to show the whole field hides, so it takes no room in the screen's layout.
    setVisible(withMessage || withRows);
    emit changed();
}

}  // namespace ui
