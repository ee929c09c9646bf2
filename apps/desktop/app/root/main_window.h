#pragma once

#include "features/common/application/provider_container.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QWidget>

#include <optional>

namespace vepra {

class OstrivelDesktopApp;

// The application's one top-level window, titled with the product name in the active language.
// Dialogs open over it; it is what a second start raises.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    // The least size every page is laid out for: it fits a 1024 by 600 screen with a task bar
    // and a title bar.
    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 500;

    // The first window on a screen with `available` room: the usual size, at most the room,
    // centred in it.
    static QRect firstGeometry(const QRect& available);
    // Where a later start puts the window the user left at `saved`: there, when it still lies on
    // one of the screens' available areas; else moved onto the screen it overlaps most (or the
    // first), and no larger than that screen. None when no screen is known.
    static std::optional<QRect> restoredGeometry(const QRect& saved, const QList<QRect>& screens);
    // The window's place as a later start reads it back, and the reading of it.
    static QByteArray geometryRecord(const QRect& geometry);
    static std::optional<QRect> readGeometryRecord(const QByteArray& bytes);

    explicit MainWindow(ProviderContainer& container, QWidget* parent = nullptr);

    OstrivelDesktopApp* app() const { return app_; }

    // The main window among the application's top-level widgets, or null.
    static MainWindow* find();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retitle();
    OstrivelDesktopApp* app_;
};

}  // namespace vepra
