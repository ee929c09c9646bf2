#include "shell/frame/picker_field.h"

#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace vepra {
namespace {

QString comboStyle() {
    using namespace ui::AppColors;
    return QStringLiteral(
               "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; "
               "padding: 9px 13px; min-height: 24px; }"
               "QComboBox:focus { border: 2px solid %4; padding: 8px 12px; }"
               "QComboBox:disabled { border: 1px solid %5; color: %6; }"
               "QComboBox::drop-down { border: none; width: 28px; }"
               // The list opens below the field as a plain list, its rows as tall as the
               // field's text line with its padding, so its height counts whole rows.
               "QComboBox { combobox-popup: 0; }"
               "QComboBox QAbstractItemView { background: %1; border: 1px solid %3; outline: 0; padding: 4px 0; }"
               "QComboBox QAbstractItemView::item { min-height: %7px; padding: 0 13px; color: %2; }"
               "QComboBox QAbstractItemView::item:selected { background: %8; color: %2; }")
        .arg(hex(surface), hex(ink), hex(lineStrong), hex(primary), hex(line), hex(muted))
        .arg(PickerField::kRowHeight)
        .arg(hex(scaffold));
}

// The drop-down with a chevron at its end, which the style sheet's plain drop-down area lacks.
class PickerCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect area = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        constexpr int kChevron = 20;
        const QColor color = ui::AppColors::color(isEnabled() ? ui::AppColors::ink : ui::AppColors::muted);
        QPainter p(this);
        p.drawPixmap(QRect(area.center() - QPoint(kChevron / 2 - 1, kChevron / 2 - 1), QSize(kChevron, kChevron)),
                     ui::AppIcons::pixmap(ui::AppIcon::expandMore, kChevron, color, devicePixelRatioF()));
    }
};

// The open list's rows: as tall as the style sheet says, and as wide as the list rather than as
// their text, so a row's end (its start in Persian) is never past the list's edge.
class PickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(1, QStyledItemDelegate::sizeHint(option, index).height());
    }
};

}  // namespace

PickerField::PickerField(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new ui::SectionLabel(QString(), this);
    column->addWidget(label_);
    empty_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    empty_->setWordWrap(true);
    column->addWidget(empty_);
    combo_ = new PickerCombo(this);
    // A styled delegate is the one that takes the rows' height from the style sheet.
    combo_->setItemDelegate(new PickerRowDelegate(combo_));
    combo_->view()->setTextElideMode(Qt::ElideRight);
    combo_->setObjectName(QStringLiteral("pickerCombo"));
    combo_->setStyleSheet(comboStyle());
    combo_->setFont(ui::AppTypography::body().font());
    // Long labels are cut rather than widening the field.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(8);
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(combo_);
    // Only the user's choices count; filling the list emits nothing.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (!pickable_ || index < 0 || index >= static_cast<int>(items_.size())) return;
        emit picked(items_[static_cast<std::size_t>(index)].value);
    });
    setItems({}, std::nullopt);
}

void PickerField::setLabel(const QString& label) { label_->setLabel(label); }

void PickerField::setEmptyText(const QString& text) {
    empty_->setText(text);
    ui::followDirection(empty_);
}

void PickerField::setItems(std::vector<PickerItem> items, std::optional<QVariant> value) {
    if (items != items_) {
        items_ = std::move(items);
        QSignalBlocker quiet(combo_);
        combo_->clear();
        for (const PickerItem& item : items_) combo_->addItem(item.label);
    }
    value_ = std::move(value);
    showValue();
    const bool empty = items_.empty();
    empty_->setVisible(empty);
    combo_->setVisible(!empty);
}

void PickerField::setPickable(bool pickable) {
    pickable_ = pickable;
    combo_->setEnabled(pickable);
}

bool PickerField::showsEmptyText() const { return items_.empty(); }

void PickerField::showValue() {
    int index = -1;
    if (value_) {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].value == *value_) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    QSignalBlocker quiet(combo_);
    combo_->setCurrentIndex(index);
}

}  // namespace vepra
