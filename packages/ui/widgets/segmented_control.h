#pragma once

#include "ui/widgets/guarded.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class QVariantAnimation;

namespace ui {

// One segment: its value and its label.
struct Segment {
    QVariant value;
    QString label;
};

// Equal segments on a grey track; the one whose value equals the selected value is raised on white.
// It keeps no state: taps (the selected segment's too) emit `chosen`; a disabled control does
// not react.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QString& semanticLabel, std::vector<Segment> segments, QVariant selected,
                     QWidget* parent = nullptr);

    // Shows another selected value (raising its segment over 200 ms).
    void setSelected(const QVariant& selected);
    const QVariant& selected() const { return selected_; }
    const std::vector<Segment>& segments() const { return segments_; }
    // The segment buttons, in order; each is checkable and checked when selected.
    QAbstractButton* segmentButton(int index) const;
    int selectedIndex() const;  // -1 when no segment matches

    QSize sizeHint() const override;

    // Where a failing choice handler is reported: the area word of the part that shows it.
    void setReportArea(QString area) { reportArea_ = area; }

    static constexpr int kSegmentHeight = 36;
    static constexpr int kInset = 4;

signals:
    // A segment was tapped, the selected one too.
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Segment> segments_;
    QVariant selected_;
    std::vector<QAbstractButton*> buttons_;
    QString reportArea_;
};

}  // namespace ui
