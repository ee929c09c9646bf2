/*
 * Builds the widget for an in-app message: a layout chosen by the message type, held in an overlay
 * entry that places, shades and animates it. A builder creates the InAppEntry, fills a panel
 * parented to it and then hands that panel over with its width limit and elevation, which has to
 * happen before the entry is shown. Once the entry has a parent it follows that host's resizes,
 * and its first show starts the fade. Clicks only call the callbacks in the actions; nothing here
 * closes the view, so that is left to whoever supplies them.
 */
#include "morvek_push_desktop/inapp_views/in_app_views.h"

#include "morvek_push_desktop/inapp_views/in_app_image.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace morvek_push {

// Reads the digits as one number, alpha in the top byte: "#80FF0000" becomes alpha 128, red 255,
// green 0, blue 0. Beyond eight digits only the lowest 32 bits count, and a number too large for
// 64 bits gives none.
std::optional<QColor> parseInAppColor(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QString hex = *text;
    if (const qsizetype hash = hex.indexOf(QLatin1Char('#')); hash >= 0) hex.remove(hash, 1);
    // Six digits carry no alpha, so an opaque one is put in front: "0E1116" becomes "FF0E1116".
    if (hex.size() == 6) hex.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = hex.toULongLong(&ok, 16);
    if (!ok || hex.isEmpty()) return std::nullopt;
    const quint32 argb = static_cast<quint32>(value & 0xFFFFFFFFull);
    return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

namespace {

constexpr QRgb kSurface = 0xFFFFFF;
constexpr QRgb kInk = 0x0E1116;
constexpr QRgb kShadow = 0x000000;  // the scrim and the shadows, always with an alpha

QColor inAppShadow(int alpha) { return QColor(qRed(kShadow), qGreen(kShadow), qBlue(kShadow), alpha); }

enum class Kind { modal, card, banner, fullscreen };

struct Style {
    QColor background;
    QColor text;
};

// A colour that is missing or cannot be read falls back on its own, so a message may set just one
// of the two.
Style styleOf(const MorvekPushInAppContent& content) {
    return {parseInAppColor(content.backgroundColor).value_or(QColor::fromRgb(kSurface)),
            parseInAppColor(content.textColor).value_or(QColor::fromRgb(kInk))};
}

// The plain place markers format numbers in the C locale, so the alpha keeps its decimal point
// even when the application runs in a language that writes numbers differently.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

bool persian(const QString& tag) { return tag.startsWith(QLatin1String("fa")); }

// A maxLines of 0 means no limit, 1 keeps a single elided line, and more wraps the text and caps
// the label's height. Plain text format makes markup in a message appear as typed instead of being
// rendered.
QLabel* textLabel(const QString& text, double size, int weight, const QColor& color, int maxLines, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(maxLines != 1);
    QFont font = label->font();
    font.setPixelSize(static_cast<int>(size));
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(css(color)));
    if (maxLines > 0) {
        // Cut to the line limit; the full text stays in the tooltip.
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines + 2);
        // Only the single line is elided, at a fixed 560 pixels regardless of the label's real
        // width, and only it gets the tooltip. With two or more lines the height cap alone hides
        // the rest.
        if (maxLines == 1) {
            label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, 560));
            label->setToolTip(text);
            return label;
        }
    }
    label->setText(text);
    return label;
}

QToolButton* closeButton(const QColor& color, int size, const QString& tag, const MorvekPushInAppActions& actions,
                         QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("inAppClose"));
    button->setText(QStringLiteral("✕"));
    button->setToolTip(persian(tag) ? QStringLiteral("بستن") : QStringLiteral("Close"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size + 12, size + 12);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; font-size: %2px; border: none; background: transparent; }")
            .arg(css(color))
            .arg(size));
    // The callback is copied into the connection, so the button does not depend on the caller's
    // actions object staying alive.
    auto dismiss = actions.onDismiss;
    QObject::connect(button, &QToolButton::clicked, button, [dismiss] {
        if (dismiss) dismiss();
    });
    return button;
}

// From the last button to the first, so in reading order the first button ends the row.
QHBoxLayout* buttonRow(const QList<MorvekPushInAppButton>& buttons, const Style& style,
                       const MorvekPushInAppActions& actions, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch has to remain the first item: it pushes the buttons to the end of the row, and
    // the banner removes item 0 on the assumption that it is this stretch.
    row->addStretch(1);
    for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
        // Copied because the click handler runs long after this function, when the message's
        // button list may be gone.
        const MorvekPushInAppButton button = buttons[i];
        // A button treats "&" as a shortcut mark, so "Q&A" would lose its ampersand; doubling it
        // shows one literally.
        auto* control = new QPushButton(QString(button.text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
        control->setObjectName(i == 0 ? QStringLiteral("inAppPrimary") : QStringLiteral("inAppSecondary"));
        control->setCursor(Qt::PointingHandCursor);
        control->setMinimumHeight(36);
        if (i == 0) {
            // The first button swaps the message's colours, text colour as fill and background as
            // lettering, so it stands out in whatever palette the message brings.
            control->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                               " padding: 6px 18px; font-weight: 600; }")
                    .arg(css(style.text), css(style.background)));
        } else {
            control->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                                  " padding: 6px 12px; font-weight: 600; }")
                                       .arg(css(style.text)));
        }
        auto pressed = actions.onButton;
        QObject::connect(control, &QPushButton::clicked, control, [pressed, button] {
            if (pressed) pressed(button);
        });
        row->addWidget(control);
    }
    return row;
}

// The panel's elevation is painted by its entry: a graphics effect inside the entry's fade
// effect would not be drawn at all.
QFrame* panel(const Style& style, int radius, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("inAppPanel"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector limits the background and the rounding to the frame itself. Without it the
    // rule would also apply to the labels and buttons inside.
    frame->setStyleSheet(
        QStringLiteral("#inAppPanel { background: %1; border-radius: %2px; }").arg(css(style.background)).arg(radius));
    return frame;
}

// The overlay entry: places its panel, dims behind a modal, fades and slides in over 200 ms.
class InAppEntry : public QWidget {
public:
    InAppEntry(Kind kind, const MorvekPushInAppTheme& theme, bool bottom, MorvekPushInAppActions actions)
        : kind_(kind), theme_(theme), bottom_(bottom), actions_(std::move(actions)) {
        setObjectName(QStringLiteral("inAppMessage"));
        setAttribute(Qt::WA_StyledBackground, false);
        // The entry starts fully transparent and becomes visible only through the animation in
        // appear.
        opacity_ = new QGraphicsOpacityEffect(this);
        opacity_->setOpacity(0.0);
        setGraphicsEffect(opacity_);
    }

    // The panel has to be a child of this entry already, since place sets its geometry in the
    // entry's own coordinates. Until a panel is set, place does nothing.
    void setPanel(QWidget* panel, int maxWidth, int elevation) {
        panel_ = panel;
        maxWidth_ = maxWidth;
        elevation_ = elevation;
    }
    void setTapDismisses(bool on) { tapDismisses_ = on; }
    QWidget* panelWidget() const { return panel_; }

    // Where the panel's top left goes inside `area`, without the appearance offset.
    QRect panelRect(const QRect& area) const {
        if (!panel_) return area;
        const int margin = kind_ == Kind::modal ? 24 : kind_ == Kind::card ? 20 : 12;
        // The margin is kept on both sides. With a limit of 440 and a modal margin of 24, an area
        // 800 wide gives 440, and one 400 wide gives 352.
        const int width = std::min(maxWidth_, area.width() - 2 * margin);
        // The height follows from the width just computed, so the order matters. A panel taller
        // than the area is cut down to what the margins leave.
        const int height =
            std::min(panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : panel_->sizeHint().height(),
                     area.height() - 2 * margin);
        int x = area.x() + (area.width() - width) / 2;
        int y = area.y() + (area.height() - height) / 2;
        if (kind_ == Kind::card) {
            // QRect's right() and bottom() are the last pixel inside, hence the + 1. In an area
            // 800 wide starting at 0, a card of 360 gets x = 799 - 20 - 360 + 1 = 420, leaving
            // exactly 20 pixels. In a right-to-left layout the card goes to the left side instead.
            x = isRightToLeft() ? area.x() + margin : area.right() - margin - width + 1;
            y = area.bottom() - margin - height + 1;
        } else if (kind_ == Kind::banner) {
            y = bottom_ ? area.bottom() - margin - height + 1 : area.y() + margin;
        }
        return {x, y, width, height};
    }

    // Runs for each animation step, host resize and direction change, so it works out the geometry
    // afresh from the host and progress_ and accumulates nothing.
    void place() {
        QWidget* host = parentWidget();
        if (!host || !panel_) return;
        if (kind_ == Kind::modal || kind_ == Kind::fullscreen) {
            // The entry is resized first because rect() on the next line has to return the new
            // size.
            setGeometry(host->rect());
            panel_->setGeometry(kind_ == Kind::fullscreen ? rect() : panelRect(rect()));
            return;
        }
        // A margin around the panel holds its shadow.
        QRect r = panelRect(host->rect());
        // The offset shrinks as the animation advances: a card starts 24 pixels low, is 12 low at
        // progress 0.5 and reaches its place at 1.
        r.translate(0, static_cast<int>(slide() * (1.0 - progress_)));
        const int m = elevation_;
        // The entry grows by m on each side and the panel sits at (m, m) inside it, so the panel
        // itself still lands exactly on r.
        setGeometry(r.adjusted(-m, -m, m, m));
        panel_->setGeometry(m, m, r.width(), r.height());
    }

protected:
    bool event(QEvent* e) override {
        // The filter moves along with the parent, so an old host's resizes no longer reach this
        // entry. host_ is a QPointer, so a host that was destroyed is skipped.
        if (e->type() == QEvent::ParentChange) {
            if (host_) host_->removeEventFilter(this);
            host_ = parentWidget();
            if (host_) host_->installEventFilter(this);
        } else if (e->type() == QEvent::Show && !started_) {
            started_ = true;
            appear();
        } else if (e->type() == QEvent::LayoutDirectionChange) {
            place();
        }
        return QWidget::event(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // The host already has its new size when this event arrives. The event is not consumed, so
        // the host still handles its own resize.
        if (watched == host_ && e->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, e);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The entry covers the window for a modal, so this dims everything behind the panel with
        // an alpha of 138 out of 255.
        if (kind_ == Kind::modal) painter.fillRect(rect(), inAppShadow(qRound(255 * 0.54)));
        // Besides skipping needless work, the elevation test protects the division by elevation_
        // below.
        if (!panel_ || elevation_ <= 0) return;
        // A soft shadow falling a little below the panel, fading outwards.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF base = QRectF(panel_->geometry()).translated(0, elevation_ / 2.0);
        // Draws nested rectangles from the largest to the smallest, each faint. At elevation 8 the
        // alpha is 36 / 8 + 2 = 6 in whole numbers; the outer edge gets one layer and the area
        // next to the panel all eight, which makes the fade.
        for (int i = elevation_; i >= 1; --i) {
            painter.setBrush(inAppShadow(36 / elevation_ + 2));
            painter.drawRoundedRect(base.adjusted(-i, -i, i, i), theme_.cornerRadius + i, theme_.cornerRadius + i);
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        // Presses on labels and the panel also end up here, because a widget that ignores a press
        // passes it to its parent. The position therefore decides whether a modal was pressed on
        // its barrier or on its panel.
        const bool outsidePanel = panel_ && !panel_->geometry().contains(e->position().toPoint());
        if ((kind_ == Kind::modal && outsidePanel) || (kind_ == Kind::banner && tapDismisses_)) {
            // Nothing of this entry is used after the callback, which may take the view away.
            if (actions_.onDismiss) actions_.onDismiss();
            return;
        }
        QWidget::mousePressEvent(e);
    }

private:
    // Positive starts below the final place and negative above it, so a top banner comes down from
    // the edge and a bottom one rises. Modal and full window only fade.
    double slide() const {
        if (kind_ == Kind::card) return 24;
        if (kind_ == Kind::banner) return bottom_ ? 24 : -24;
        return 0;
    }

    void appear() {
        // Placed before the animation starts, so the entry begins at its offset position and not
        // at a default geometry.
        place();
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // The theme sets the length of the animation.
        animation->setDuration(static_cast<int>(theme_.animation.count()));
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // The animation is a child of the entry and deletes itself when it stops; the guard covers
        // a step that arrives after the entry is gone.
        QPointer<InAppEntry> self(this);
        QObject::connect(animation, &QVariantAnimation::valueChanged, this, [self](const QVariant& v) {
            if (!self) return;
            self->progress_ = v.toDouble();
            self->opacity_->setOpacity(self->progress_);
            self->place();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    Kind kind_;
    MorvekPushInAppTheme theme_;
    bool bottom_;
    MorvekPushInAppActions actions_;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QWidget* panel_ = nullptr;
    QPointer<QWidget> host_;
    int maxWidth_ = 440;
    int elevation_ = 0;
    double progress_ = 0.0;
    bool started_ = false;
    bool tapDismisses_ = false;
};

// A panel whose height follows its width through its layout.
void fitHeightToWidth(QWidget* w) {
    QSizePolicy policy = w->sizePolicy();
    policy.setHeightForWidth(true);
    w->setSizePolicy(policy);
}

void addImage(QVBoxLayout* column, const MorvekPushInAppContent& content, double ratio, int radius, QWidget* parent) {
    if (!content.imageUrl) return;
    auto* image = new InAppImageBox(ratio, 0, radius, parent);
    // Loading starts while the view is still being built. The box has its height from the ratio
    // already, so the layout does not jump when the picture arrives, and a failed load leaves the
    // space empty.
    image->load(inAppImageNetwork(), *content.imageUrl);
    column->addWidget(image);
}

// Modal and card share this layout and differ only in measures, image ratio and whether the entry
// fills the window. At ratio 2.0 a modal 440 wide has an image 220 high; at 3.0 a card 360 wide
// has one 120 high.
InAppView modalOrCard(Kind kind, const MorvekPushInAppActions& actions, const QString& tag,
                      const MorvekPushInAppContent& content, const MorvekPushInAppTheme& theme) {
    const Style style = styleOf(content);
    const bool modal = kind == Kind::modal;
    auto* entry = new InAppEntry(kind, theme, false, actions);
    QFrame* frame = panel(style, theme.cornerRadius, entry);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    addImage(column, content, modal ? 2.0 : 3.0, 0, frame);

    auto* text = new QVBoxLayout;
    if (modal) {
        text->setContentsMargins(20, 16, 12, 16);
    } else {
        text->setContentsMargins(16, 12, 8, 14);
    }
    text->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    if (content.title && !content.title->isEmpty()) {
        QLabel* title = textLabel(*content.title, modal ? 22 : 17, 600, style.text, 0, frame);
        title->setObjectName(QStringLiteral("inAppTitle"));
        head->addWidget(title, 1);
    } else {
        // Takes the missing title's place, so the close button stays at the end of the row.
        head->addStretch(1);
    }
    head->addWidget(closeButton(style.text, modal ? 20 : 18, tag, actions, frame), 0, Qt::AlignTop);
    text->addLayout(head);
    if (content.body && !content.body->isEmpty()) {
        text->addSpacing(modal ? 8 : 4);
        QLabel* body = textLabel(*content.body, 15, 400, style.text, 0, frame);
        body->setObjectName(QStringLiteral("inAppBody"));
        text->addWidget(body);
        text->addSpacing(8);
    }
    if (!content.buttons.isEmpty()) {
        text->addSpacing(modal ? 20 : 12);
        text->addLayout(buttonRow(content.buttons, style, actions, frame));
    }
    column->addLayout(text);
    fitHeightToWidth(frame);
    entry->setPanel(frame, modal ? theme.modalWidth : theme.cardWidth, modal ? 8 : 6);
    // The entry is returned without a parent, so the caller has to give it one or delete it.
    return {entry, modal};
}

InAppView banner(const MorvekPushInAppActions& actions, const QString& tag, const MorvekPushInAppContent& content,
                 const MorvekPushInAppTheme& theme) {
    const Style style = styleOf(content);
    // Any value other than "bottom" puts the banner at the top.
    const bool bottom = content.position == QLatin1String("bottom");
    auto* entry = new InAppEntry(Kind::banner, theme, bottom, actions);
    QFrame* frame = panel(style, theme.cornerRadius, entry);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    if (content.imageUrl) {
        // With a square side of 44 the box ignores the ratio argument.
        auto* image = new InAppImageBox(1.0, 44, 8, frame);
        image->load(inAppImageNetwork(), *content.imageUrl);
        row->addWidget(image, 0, Qt::AlignVCenter);
        row->addSpacing(12);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (content.title && !content.title->isEmpty()) {
        QLabel* title = textLabel(*content.title, 15, 600, style.text, 1, frame);
        title->setObjectName(QStringLiteral("inAppTitle"));
        texts->addWidget(title);
    }
    if (content.body && !content.body->isEmpty()) {
        QLabel* body = textLabel(*content.body, 13, 400, style.text, 2, frame);
        body->setObjectName(QStringLiteral("inAppBody"));
        texts->addWidget(body);
    }
    row->addLayout(texts, 1);
    if (!content.buttons.isEmpty()) {
        row->addSpacing(8);
        QHBoxLayout* buttons = buttonRow(content.buttons, style, actions, frame);
        buttons->takeAt(0);  // no stretch inside the row
        row->addLayout(buttons);
    }
    row->addSpacing(8);
    row->addWidget(closeButton(style.text, 18, tag, actions, frame), 0, Qt::AlignVCenter);
    // A banner without buttons can be pressed anywhere to dismiss it. With buttons this is off, so
    // a press that just misses one does not lose the message.
    entry->setTapDismisses(content.buttons.isEmpty());
    entry->setPanel(frame, theme.bannerWidth, 4);
    return {entry, false};
}

InAppView fullWindow(const MorvekPushInAppActions& actions, const QString& tag, const MorvekPushInAppContent& content,
                     const MorvekPushInAppTheme& theme) {
    const Style style = styleOf(content);
    auto* entry = new InAppEntry(Kind::fullscreen, theme, false, actions);
    // Built without the panel helper because a page that fills the window has no rounded corners.
    auto* page = new QFrame(entry);
    page->setObjectName(QStringLiteral("inAppPanel"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#inAppPanel { background: %1; }").arg(css(style.background)));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* corner = new QHBoxLayout;
    corner->addStretch(1);
    corner->addWidget(closeButton(style.text, 24, tag, actions, page));
    outer->addLayout(corner);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The second selector reaches the viewport and the holder inside it; both have to be
    // transparent for the page's background colour to show through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Has no parent here; setWidget below makes the scroll area its owner.
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(32, 8, 32, 8);
    auto* columnWidget = new QWidget(holder);
    columnWidget->setMaximumWidth(640);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (content.imageUrl) {
        addImage(column, content, 2.0, 12, columnWidget);
        column->addSpacing(24);
    }
    if (content.title && !content.title->isEmpty()) {
        QLabel* title = textLabel(*content.title, 24, 600, style.text, 0, columnWidget);
        title->setObjectName(QStringLiteral("inAppTitle"));
        column->addWidget(title);
    }
    if (content.body && !content.body->isEmpty()) {
        column->addSpacing(12);
        QLabel* body = textLabel(*content.body, 16, 400, style.text, 0, columnWidget);
        body->setObjectName(QStringLiteral("inAppBody"));
        column->addWidget(body);
    }
    if (!content.buttons.isEmpty()) {
        column->addSpacing(28);
        column->addLayout(buttonRow(content.buttons, style, actions, columnWidget));
    }
    // Takes up the spare height, so short content stays at the top instead of spreading out.
    column->addStretch(1);
    centre->addStretch(1);
    // The weight of 100 against 1 on each side gives the column nearly all the width until it
    // reaches its maximum of 640. Beyond that the sides share the rest: 1000 pixels leave about
    // 180 on each.
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);
    // The width limit is only a large filler, since place gives a full window panel the whole
    // rectangle. Elevation 0 turns the shadow off.
    entry->setPanel(page, 1 << 20, 0);
    return {entry, true};
}

}  // namespace

InAppView buildInAppView(const MorvekPushInAppActions& actions, const QString& languageTag,
                         const MorvekPushInAppMessage& message, const MorvekPushInAppTheme& theme) {
    // An empty tag means no language was chosen, so the message's own content is used without a
    // lookup.
    const MorvekPushInAppContent& content = languageTag.isEmpty() ? message.content : message.contentFor(languageTag);
    if (message.type == QLatin1String("banner")) return banner(actions, languageTag, content, theme);
    if (message.type == QLatin1String("fullscreen")) return fullWindow(actions, languageTag, content, theme);
    if (message.type == QLatin1String("card")) return modalOrCard(Kind::card, actions, languageTag, content, theme);
    return modalOrCard(Kind::modal, actions, languageTag, content, theme);
}

}  // namespace morvek_push
