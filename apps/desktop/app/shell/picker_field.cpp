/*
 * Shows a label over a combo box, or over a text when there is nothing to pick. The items and the
 * wanted value are held here and the combo only mirrors them, row i being items_[i]. Values come
 * in through setItems, which emits nothing, and the user's choice goes out through picked.
 */
#include "app/shell/picker_field.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vepra {
namespace {

// Focus widens the border by 1 px and takes 1 px off the padding, so the content stays put: 1 + 9
// equals 2 + 8 vertically, and 1 + 13 equals 2 + 12 horizontally.
QString comboStyle() {
    using namespace ui::AppColors;
    return QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; "
                          "padding: 9px 13px; min-height: 24px; }"
                          "QComboBox:focus { border: 2px solid %4; padding: 8px 12px; }"
                          "QComboBox:disabled { border: 1px solid %5; color: %6; }"
                          "QComboBox::drop-down { border: none; width: 28px; }")
        .arg(hex(surface), hex(ink), hex(lineStrong), hex(primary), hex(line), hex(muted));
}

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
    combo_ = new QComboBox(this);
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
        // With two items, indexes 0 and 1 pass and -1 or 2 is dropped. The kept value_ is not
        // touched by a pick; the next setItems decides what is shown.
        if (!pickable_ || index < 0 || index >= static_cast<int>(items_.size())) return;
        emit picked(items_[static_cast<std::size_t>(index)].value);
    });
    // Starts in the empty state, with the combo hidden.
    setItems({}, std::nullopt);
}

void PickerField::setLabel(const QString& label) { label_->setLabel(label); }

void PickerField::setEmptyText(const QString& text) {
    empty_->setText(text);
    ui::followDirection(empty_);
}

void PickerField::setItems(std::vector<PickerItem> items, std::optional<QVariant> value) {
    // An equal list leaves the combo's rows alone, so refreshing with the same items does not
    // rebuild them.
    if (items != items_) {
        items_ = std::move(items);
        QSignalBlocker quiet(combo_);
        combo_->clear();
        for (const PickerItem& item : items_) combo_->addItem(item.label);
    }
    value_ = std::move(value);
    // Needed even for an unchanged list, since the value may differ. After a refill it also
    // corrects the combo, which selects row 0 by itself when the first item is added.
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
    // Stays -1, which shows no selection, when there is no value or no item has it. Among
    // duplicates the first wins: values a, b, b with b wanted give row 1.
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
