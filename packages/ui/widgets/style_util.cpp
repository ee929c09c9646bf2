/*
 * Holds the styling helpers that widgets share: text colours and styles, reading direction,
 * mirrored margins, rounded shapes and colour mixing. Labels styled through `applyTextStyle` also
 * get a follower that adds or removes a leading direction mark as the layout direction changes.
 * That mark becomes part of the label's text, so code that reads the text back goes through
 * `plainText`. Margins work in a similar way, with an object owned by the layout that applies them
 * again when its widget changes direction.
 */
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace ui {

// Sets two roles because labels paint with `WindowText` and input fields with `Text`. The rest of
// the widget's palette is kept.
void setTextColor(QWidget* widget, QRgb color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, AppColors::color(color));
    p.setColor(QPalette::Text, AppColors::color(color));
    widget->setPalette(p);
}

namespace {

constexpr QChar kRlm(0x200F);

// Puts a right-to-left mark before text that would otherwise read left to right in a right-to-left
// layout, such as "5.0 km". An earlier mark is taken off first, so the text is judged by its own
// letters and marks never pile up. `setText` is called just when the mark has to come or go.
void applyDirection(QLabel* label) {
    QString text = label->text();
    const bool marked = text.startsWith(kRlm);
    if (marked) text.remove(0, 1);
    const bool wanted = label->layoutDirection() == Qt::RightToLeft && !text.isEmpty() && !text.isRightToLeft() &&
                        label->textFormat() != Qt::RichText;
    if (wanted != marked) label->setText(wanted ? kRlm + text : text);
}

class DirectionFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast relies on this filter being installed on labels alone, as `followDirection`
        // does. Returning false lets the label handle the event too.
        if (event->type() == QEvent::LayoutDirectionChange) applyDirection(static_cast<QLabel*>(watched));
        return false;
    }
};

}  // namespace

void followDirection(QLabel* label) {
    if (!label->findChild<DirectionFollower*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The label owns its follower, so both go together.
        label->installEventFilter(new DirectionFollower(label));
    }
    applyDirection(label);
}

// The first letter outside an isolate decides. Until one is found, `weak` remembers the first
// figure or isolate. An isolated "170.0 km" followed by Persian words gives right to left, the
// same isolate alone gives left to right, and a text of nothing but punctuation gives the
// fallback.
Qt::LayoutDirection ownDirection(const QString& text, Qt::LayoutDirection fallback) {
    // Without a letter: an explicit isolate says it, and figures read left to right.
    // The letters inside a directional isolate (a formatted figure, a code) do not set the
    // line's direction, so a Persian line that starts with "170.0 km" still reads right to left.
    std::optional<Qt::LayoutDirection> weak;
    int skipped = 0;
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        // Counts nested isolates, so an inner end mark does not close the outer one. An isolate
        // left open skips the rest of the text, and `weak` then answers.
        if (skipped > 0) {
            if (d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI) ++skipped;
            if (d == QChar::DirPDI) --skipped;
            continue;
        }
        switch (d) {
            case QChar::DirL: return Qt::LeftToRight;
            case QChar::DirR:
            case QChar::DirAL: return Qt::RightToLeft;
            case QChar::DirLRI:
                if (!weak) weak = Qt::LeftToRight;
                skipped = 1;
                break;
            case QChar::DirEN:
                if (!weak) weak = Qt::LeftToRight;
                break;
            case QChar::DirRLI:
                if (!weak) weak = Qt::RightToLeft;
                skipped = 1;
                break;
            default: break;
        }
    }
    return weak.value_or(fallback);
}

Qt::Alignment leadingEdge(Qt::LayoutDirection widgetDirection) {
    // `AlignAbsolute` keeps Qt from swapping left and right again in a right-to-left widget.
    return Qt::AlignAbsolute | (widgetDirection == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}

namespace {

// Keeps margins by reading order: `left()` of `logical_` is the leading side and `right()` the
// trailing one. Leading 16 and trailing 8 become left 8 and right 16 in a right-to-left widget. A
// layout without a widget counts as left to right.
class ReadingMargins : public QObject {
public:
    ReadingMargins(QLayout* layout, QMargins logical) : QObject(layout), layout_(layout), logical_(logical) {}

    void apply() {
        QWidget* widget = layout_->parentWidget();
        const bool rtl = widget ? widget->layoutDirection() == Qt::RightToLeft : false;
        layout_->setContentsMargins(rtl ? logical_.right() : logical_.left(), logical_.top(),
                                    rtl ? logical_.left() : logical_.right(), logical_.bottom());
    }
    // Moves the filter when the layout has come under another widget. `QPointer` turns null if the
    // old widget was deleted, so it is not touched then.
    void watch() {
        QWidget* widget = layout_->parentWidget();
        if (widget == watched_) return;
        if (watched_) watched_->removeEventFilter(this);
        watched_ = widget;
        if (widget) widget->installEventFilter(this);
    }
    void set(QMargins logical) { logical_ = logical; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) apply();
        return false;
    }

private:
    QLayout* layout_;
    QMargins logical_;
    QPointer<QWidget> watched_;
};

}  // namespace

void setReadingMargins(QLayout* layout, int leading, int top, int trailing, int bottom) {
    auto* margins = layout->findChild<ReadingMargins*>(QString(), Qt::FindDirectChildrenOnly);
    if (!margins) margins = new ReadingMargins(layout, QMargins(leading, top, trailing, bottom));
    margins->set(QMargins(leading, top, trailing, bottom));
    // The parent widget is looked up on each call, as a layout may be given one after its margins
    // were first set.
    margins->watch();
    margins->apply();
}

// Drops the mark that `applyDirection` may have added, so callers get the text as it was set.
QString plainText(const QLabel* label) {
    QString text = label->text();
    if (text.startsWith(kRlm)) text.remove(0, 1);
    return text;
}

void applyTextStyle(QLabel* label, const TextStyle& style) {
    label->setFont(style.font());
    setTextColor(label, style.color);
    followDirection(label);
}

QLabel* textLabel(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps `QLabel` from guessing the format, so characters that look like markup are shown as
    // typed.
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, style);
    return label;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    // Half the shorter side is the most a corner can take: a radius of 3 on a shape 2 wide becomes
    // 1.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

// Blends each channel, alpha included, in a straight line. Limiting `t` keeps the results between
// the two colours and so in the range `fromRgbF` accepts.
QColor mix(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(
        static_cast<float>(lerp(from.redF(), to.redF())), static_cast<float>(lerp(from.greenF(), to.greenF())),
        static_cast<float>(lerp(from.blueF(), to.blueF())), static_cast<float>(lerp(from.alphaF(), to.alphaF())));
}

}  // namespace ui
