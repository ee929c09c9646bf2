/*
 * Builds a row of equal buttons from a list of values and labels. A tap travels out as `chosen`
 * with the segment's value and changes nothing here; the owner answers with `setSelected`, which
 * compares values and animates the buttons that change. `segments_` and `buttons_` share their
 * indexes, so they must keep the same order and length.
 */
#include "ui/widgets/segmented_control.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace ui {
namespace {

// One segment: flat on the track, or raised on white while `lift` is 1.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString& label, bool selected, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setChecked(selected);
        // Set directly, so a segment that starts out selected appears raised without an animation.
        lift_ = selected ? 1 : 0;
        setMinimumHeight(SegmentedControl::kSegmentHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(200);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            lift_ = v.toDouble();
            update();
        });
    }

    // Does nothing when the state is unchanged, which lets a running animation finish. Otherwise
    // it starts from the present lift: a segment turned back at 0.4 goes from 0.4 to 0 without a
    // jump.
    void show(bool selected) {
        if (isChecked() == selected) return;
        setChecked(selected);
        animation_->stop();
        animation_->setStartValue(lift_);
        animation_->setEndValue(selected ? 1.0 : 0.0);
        animation_->start();
    }

    QSize sizeHint() const override {
        QFontMetrics m(labelFont());
        return QSize(m.horizontalAdvance(text()) + 24, SegmentedControl::kSegmentHeight);
    }

protected:
    // The base class would toggle a checkable button on a click. With this empty, a tap leaves the
    // checked state to `show`.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (lift_ > 0) {
            QColor shadow = AppColors::color(AppColors::ink);
            // The shadow fades in with the lift: 7% opaque halfway, 14% when fully raised.
            shadow.setAlphaF(0.14f * static_cast<float>(lift_));
            p.fillPath(roundedPath(r.translated(0, 1), 9), shadow);
            QColor white = AppColors::color(AppColors::white);
            white.setAlphaF(static_cast<float>(lift_));
            p.fillPath(roundedPath(r, 9), white);
        }
        p.setLayoutDirection(layoutDirection());
        p.setFont(labelFont());
        p.setPen(mix(AppColors::color(AppColors::secondary), AppColors::color(AppColors::ink), lift_));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    static QFont labelFont() { return AppTypography::body().withSize(14).withWeight(500).font(); }
    double lift_ = 0;
    QVariantAnimation* animation_;
};

}  // namespace

SegmentedControl::SegmentedControl(const QString& semanticLabel, std::vector<Segment> segments, QVariant selected,
                                   QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), selected_(std::move(selected)) {
    setAccessibleName(semanticLabel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(4);
    for (const Segment& segment : segments_) {
        auto* button = new SegmentButton(segment.label, segment.value == selected_, this);
        button->setAccessibleName(segment.label);
        const QVariant value = segment.value;
        // The value is copied into the handler, while `reportArea_` is read at the time of the
        // tap, so an area set after construction still counts.
        connect(button, &QAbstractButton::clicked, this,
                [this, value] { guarded(reportArea_, [&] { emit chosen(value); }); });
        row->addWidget(button, 1);
        buttons_.push_back(button);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Emits nothing. If several segments hold an equal value, each of them is raised, though
// `selectedIndex()` gives the first.
void SegmentedControl::setSelected(const QVariant& selected) {
    selected_ = selected;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // The cast holds because the constructor puts nothing but `SegmentButton` objects in the
        // list.
        static_cast<SegmentButton*>(buttons_[i])->show(segments_[i].value == selected_);
    }
}

QAbstractButton* SegmentedControl::segmentButton(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : nullptr;
}

int SegmentedControl::selectedIndex() const {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i].value == selected_) return static_cast<int>(i);
    }
    return -1;
}

// Room for each segment to be as wide as the widest. Three segments with a widest of 80 need 8 +
// 240 + 2 * 4 = 256. The 4 repeats the row's spacing, and `std::max` keeps an empty control from
// getting a negative gap.
QSize SegmentedControl::sizeHint() const {
    int widest = 0;
    for (auto* b : buttons_) widest = std::max(widest, b->sizeHint().width());
    const int n = static_cast<int>(buttons_.size());
    return QSize(kInset * 2 + n * widest + std::max(0, n - 1) * 4, kSegmentHeight + kInset * 2);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(rect(), 12), AppColors::color(AppColors::surfaceContainerHigh));
}

}  // namespace ui
