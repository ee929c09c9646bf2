#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QApplication;
class QFrame;
class QLineEdit;
class QToolBar;

namespace ui {

// The kinds of standard buttons the theme styles.
enum class ButtonKind {
    primary,    // filled: primary, #0B4FC2 while hovered or pressed, #E3E7EC when disabled
    secondary,  // outlined: white, 1 px #D5DAE0 border, ink label
    text,       // primary label, no frame
    icon,       // 44 by 44, ink icon
};

// The one light desktop theme: palette, base font and the style sheet of the standard controls.
// There is no dark variant; the interface stays light whatever the system's setting.
struct AppTheme {
    QPalette palette;
    QFont font;
    QString styleSheet;

    // Built once on first use and shared.
    static const AppTheme& desktop();

    // Installs the theme (and the kit's fonts) for the whole application.
    static void apply(QApplication& app);

    // Marks a button as one of the standard kinds and gives it the kind's minimum size; the
    // style sheet does the rest.
    static void styleButton(QAbstractButton* button, ButtonKind kind);
    // Marks a tool bar as the app bar: white, 56 high, a 1 px line at the bottom.
    static void styleAppBar(QToolBar* bar);
    // Marks a frame as a card: white, 1 px #E3E7EC border, corner radius 16.
    static void styleCard(QFrame* frame);
    // Marks a line edit as a standard input; `error` gives it the error borders.
    static void styleInput(QLineEdit* edit, bool invalid = false);
};

}  // namespace ui
