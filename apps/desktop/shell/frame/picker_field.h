#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;

namespace ui {
class SectionLabel;
}  // namespace ui

namespace vepra {

// One entry of a picker: the value it stands for and the text it shows.
struct PickerItem {
    QVariant value;
    QString label;
    bool operator==(const PickerItem&) const = default;
};

// A labelled drop-down over (value, label) items. With no items it shows the empty text in
// place of the drop-down. Choosing an entry emits `picked` with its value, unless the field is
// not pickable: then the drop-down is disabled and still shows the value. It keeps no choice of
// its own: the owner sets the value it should show.
class PickerField : public QWidget {
    Q_OBJECT
public:
    // The height of a row of the open list.
    static constexpr int kRowHeight = 40;

    explicit PickerField(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setEmptyText(const QString& text);
    // The entries in display order and the value to show (none shows no entry). The drop-down
    // is refilled only when the entries changed.
    void setItems(std::vector<PickerItem> items, std::optional<QVariant> value);
    void setPickable(bool pickable);

    const std::vector<PickerItem>& items() const { return items_; }
    std::optional<QVariant> value() const { return value_; }
    bool pickable() const { return pickable_; }
    bool showsEmptyText() const;

    ui::SectionLabel* labelWidget() const { return label_; }
    QLabel* emptyLabel() const { return empty_; }
    QComboBox* comboBox() const { return combo_; }

signals:
    // The user chose an entry (the one shown too).
    void picked(const QVariant& value);

private:
    void showValue();

    ui::SectionLabel* label_;
    QLabel* empty_;
    QComboBox* combo_;
    std::vector<PickerItem> items_;
    std::optional<QVariant> value_;
    bool pickable_ = true;
};

}  // namespace vepra
