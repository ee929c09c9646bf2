#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vepra {

class SnackHost;

// The layer above every page of the window: the snack bar and, later, in-app messages. It covers
// the whole window but takes the mouse only where one of its entries shows, so the pages below
// stay usable around them.
class RootOverlay : public QWidget {
    Q_OBJECT
public:
    explicit RootOverlay(QWidget* host);

    SnackHost* snackHost() const { return snacks_; }

    // Shows a widget over the pages until it is deleted or taken away; with `fill` it is kept at
    // the window's size (a modal with its barrier), otherwise it places itself.
    void addEntry(QWidget* entry, bool fill = false);
    void removeEntry(QWidget* entry);
    QList<QWidget*> entries() const;

    // The overlay of the window a widget is shown in, or null.
    static RootOverlay* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void track(QWidget* child);
    void updateShape();

    SnackHost* snacks_;
    QList<QPointer<QWidget>> entries_;
    QList<QPointer<QWidget>> filled_;
};

}  // namespace vepra
