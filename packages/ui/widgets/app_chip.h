#pragma once

#include "ui/theme/app_icons.h"

#include "ui/widgets/guarded.h"

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>

#include <optional>

class QVariantAnimation;

namespace ui {

// A stadium-shaped choice chip. It keeps no state: it shows `selected` as given and emits `tapped`.
// A chip that should not react is disabled. For accessibility it is a checkable button whose
// checked state is the selection.
class AppChip : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> value;  // shown after the label in the code style
        bool selected = false;
        bool dashed = false;
        std::optional<AppIcon> icon;
        QString reportArea;  // where a failing tap handler is reported: the owner's area word
    };

    explicit AppChip(const QString& label, QWidget* parent = nullptr);
    AppChip(const QString& label, Options options, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    const Options& options() const { return options_; }
    void setSelected(bool selected);
    void setReportArea(QString area) { options_.reportArea = std::move(area); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours drawn now (the fill and border follow the selection over 200 ms).
    QColor fillColor() const;
    QColor borderColor() const;
    QColor labelColor() const;
    QColor valueColor() const;

    // The dashes of the dashed outline along a path of that length: start and end of each.
    static std::vector<std::pair<double, double>> dashes(double length);
    // Those dashes along a closed outline, as one path to stroke.
    static QPainterPath dashedOutline(const QPainterPath& outline);

signals:
    void tapped();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QFont labelFont() const;
    QFont valueFont() const;
    QString label_;
    Options options_;
    double selection_ = 0;  // 0 unselected .. 1 selected
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace ui
