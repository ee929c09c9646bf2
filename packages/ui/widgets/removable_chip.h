#pragma once

#include "ui/theme/app_icons.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace ui {

// A small outlined stadium with a label, an optional glyph before it and, while it may be
// removed, a button that removes it.
class RemovableChip : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<AppIcon> glyph;
        bool removable = true;
        // The remove button's tooltip; its accessible name adds the chip's label.
        QString removeTip;
        QString removeObjectName;
    };

    RemovableChip(const QString& label, Options options, QWidget* parent = nullptr);

    QString label() const;
    // Null while the chip may not be removed.
    QToolButton* deleteButton() const { return delete_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void deleteTapped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_;
    QToolButton* delete_ = nullptr;
};

}  // namespace ui
