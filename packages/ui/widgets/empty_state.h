#pragma once

#include "ui/theme/app_icons.h"
#include "ui/widgets/status_pill.h"

#include <QWidget>

class QLabel;

namespace ui {

// A centred block for an empty list: an icon on a light-blue disc, a title, a body text and
// optionally a row of the caller's buttons.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(AppIcon icon, const QString& title, const QString& body, QWidget* actions = nullptr,
               QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }

private:
    QLabel* title_;
    QLabel* body_;
};

// A rounded square in a tone's background holding an icon in the tone's dot colour.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    IconBadge(AppIcon icon, PillTone tone, int size, QWidget* parent = nullptr);
    PillTone tone() const { return tone_; }
    int badgeSize() const { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon icon_;
    PillTone tone_;
    int size_;
};

}  // namespace ui
