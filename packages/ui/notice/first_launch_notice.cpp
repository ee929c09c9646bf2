/*
 * Builds a scrolling notice page with a column of text, a terms button and an accept button,
 * worded in the language current at construction. The buttons only emit signals, so what follows a
 * click is up to whoever connects to them. The page has no layout for the column: placeColumn sets
 * its geometry by hand, and the event filter repeats that when the viewport or the column's
 * content changes. The address message and field exist from the start but stay hidden until
 * showAddress.
 */
#include "ui/notice/first_launch_notice.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

QLabel* paragraph(const QString& text, const TextStyle& style, QWidget* parent) {
    return new ParagraphLabel(text, style, parent);
}

// Directly connected slots run inside the emit, so whatever they throw ends here instead of
// travelling up through Qt's event handling.
template <class F>
void quietly(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

FirstLaunchNotice::FirstLaunchNotice(QWidget* parent) : QWidget(parent) {
    const UiLocalizations& l10n = UiLocalizations::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // With true, the scroll area would size the page itself and override the size placeColumn
    // gives it.
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = page_ = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = column_ = new QWidget(page);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    // The gaps come only from the addSpacing calls, so each can differ.
    items->setSpacing(0);

    auto* icon = new QLabel(column);
    icon->setFixedSize(40, 40);
    icon->setPixmap(
        AppIcons::pixmap(AppIcon::shieldCheck, 40, AppColors::color(AppColors::primary), devicePixelRatioF()));
    // Leading is the right edge in a right-to-left layout, so the icon stays on the side where the
    // text starts.
    items->addWidget(icon, 0, Qt::AlignLeading);
    items->addSpacing(16);
    items->addWidget(paragraph(pick(l10n, QStringLiteral("Before you start"), QStringLiteral("پیش از شروع")),
                               AppTypography::title(), column));
    items->addSpacing(12);
    items->addWidget(paragraph(
        appName(l10n) +
            pick(
                l10n,
                QStringLiteral(" is a tool for testing and developing your own apps. It plays routes as the location "
                               "other apps see."),
                QStringLiteral(
                    " ابزاری برای تست و توسعه‌ی اپ‌های خودتان است. مسیرها را به‌عنوان موقعیتی پخش می‌کند که اپ‌های دیگر می‌بینند.")),
        AppTypography::body(), column));
    items->addSpacing(12);
    items->addWidget(paragraph(
        pick(
            l10n,
            QStringLiteral(
                "Using a fake location to deceive others or get around a service's rules is not allowed. How "
                "you use it is your responsibility."),
            QStringLiteral(
                "استفاده از موقعیت ساختگی برای فریب دیگران یا دور زدن قوانین یک سرویس مجاز نیست. مسئولیت استفاده با شماست.")),
        AppTypography::body(), column));
    items->addSpacing(12);
    items->addWidget(paragraph(
        pick(
            l10n, QStringLiteral("Apps that check for mock locations can still tell."),
            QStringLiteral(
                "اپ‌هایی که موقعیت ساختگی را بررسی می‌کنند ممکن است متوجه آن شوند.")),
        AppTypography::caption(), column));
    items->addSpacing(4);
    items->addWidget(paragraph(
        pick(
            l10n, QStringLiteral("Your real location, routes and searches are not sent to Morvek."),
            QStringLiteral(
                "موقعیت واقعی، مسیرها و جست‌وجوهای شما به موروک فرستاده نمی‌شود.")),
        AppTypography::caption(), column));
    items->addSpacing(8);
    terms_ = new QPushButton(pick(l10n, QStringLiteral("Terms of use"), QStringLiteral("شرایط استفاده")), column);
    terms_->setIcon(AppIcons::icon(AppIcon::openInNew, 18, AppColors::color(AppColors::primary)));
    terms_->setIconSize(QSize(18, 18));
    AppTheme::styleButton(terms_, ButtonKind::text);
    items->addWidget(terms_, 0, Qt::AlignLeading);
    addressMessage_ = paragraph(pick(l10n, QStringLiteral("No web browser opened. Copy the address into one:"),
                                     QStringLiteral("هیچ مرورگری باز نشد. نشانی را کپی کنید و در مرورگر باز کنید:")),
                                AppTypography::caption(), column);
    addressMessage_->hide();
    items->addWidget(addressMessage_);
    addressField_ = new QLineEdit(column);
    addressField_->setReadOnly(true);
    // An address reads left to right in either language.
    addressField_->setLayoutDirection(Qt::LeftToRight);
    addressField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addressField_->hide();
    // Unlike a hidden widget, a spacing keeps its room: while no address shows, the two buttons
    // are 4 + 16 = 20 pixels apart.
    items->addSpacing(4);
    items->addWidget(addressField_);
    items->addSpacing(16);
    accept_ = new QPushButton(pick(l10n, QStringLiteral("I understand"), QStringLiteral("متوجه شدم")), column);
    AppTheme::styleButton(accept_, ButtonKind::primary);
    accept_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    items->addWidget(accept_);

    scroll->setWidget(page);
    outer->addWidget(scroll);
    // Installed after the column is filled, since placeColumn measures its content.
    scroll->viewport()->installEventFilter(this);
    column->installEventFilter(this);
    // A first placement; the resize event that brings the viewport its real size repeats it.
    placeColumn();

    connect(terms_, &QPushButton::clicked, this, [this] { quietly([this] { emit termsTapped(); }); });
    connect(accept_, &QPushButton::clicked, this, [this] { quietly([this] { emit acceptTapped(); }); });
}

// A repeated call replaces the text. The address ends up focused and selected, so the copy
// shortcut takes all of it. The column is placed last because the two revealed widgets make it
// taller.
void FirstLaunchNotice::showAddress(const QString& address) {
    addressField_->setText(address);
    addressMessage_->show();
    addressField_->show();
    addressField_->setFocus(Qt::OtherFocusReason);
    addressField_->selectAll();
    placeColumn();
}

// Returns false so that both events still reach their targets; the column's own layout needs its
// LayoutRequest to rearrange the widgets.
bool FirstLaunchNotice::eventFilter(QObject* watched, QEvent* event) {
    const bool viewResized = watched == scroll_->viewport() && event->type() == QEvent::Resize;
    const bool columnChanged = watched == column_ && event->type() == QEvent::LayoutRequest;
    if (viewResized || columnChanged) placeColumn();
    return false;
}

void FirstLaunchNotice::placeColumn() {
    constexpr int kInset = 24, kMaxWidth = 480;
    const QSize view = scroll_->viewport()->size();
    // A view 400 wide gives 352, one 1000 wide gives 480, and one narrower than the two insets
    // gives 0 rather than a negative width.
    const int width = std::clamp(view.width() - 2 * kInset, 0, kMaxWidth);
    // Wrapped text grows taller as the width shrinks, so the height is asked for this width; a
    // negative answer means the height doesn't depend on it, and the size hint serves.
    const int wanted = column_->heightForWidth(width);
    const int height = wanted >= 0 ? wanted : column_->sizeHint().height();
    // A view 600 high with a column of 400 gives a page of 600 and the column at 100, centred. A
    // column of 700 gives a page of 748 with the column at 24, and the page scrolls.
    const int pageHeight = std::max(view.height(), height + 2 * kInset);
    page_->resize(view.width(), pageHeight);
    column_->setGeometry((view.width() - width) / 2, std::max(kInset, (pageHeight - height) / 2), width, height);
}

// The viewport and the page don't fill their backgrounds, so this colour shows behind the text.
void FirstLaunchNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppColors::color(AppColors::scaffold));
}

}  // namespace ui
