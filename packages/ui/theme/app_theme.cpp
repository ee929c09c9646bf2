/*
 * Builds the application's look once, as a palette, a base font and one style sheet, and installs
 * it on the QApplication. The sheet finds most of its controls by dynamic properties: the style
 * functions set one, such as vepraButton, on a widget and the selectors match it. Names and values
 * must therefore agree on both sides, since Qt reports no error for a selector that matches
 * nothing. Qt does not weigh the selectors again when a property changes, so each style function
 * ends by restyling its widget.
 */
#include "ui/theme/app_theme.h"

#include "ui/theme/app_style.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>

namespace ui {
namespace {

using namespace AppColors;

QPalette buildPalette() {
    QPalette p;
    // setColor() without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours below must come after these calls or they would be overwritten.
    auto set = [&p](QPalette::ColorRole role, QRgb rgb) { p.setColor(role, color(rgb)); };
    set(QPalette::Window, scaffold);
    set(QPalette::WindowText, ink);
    set(QPalette::Base, surface);
    set(QPalette::AlternateBase, scaffold);
    set(QPalette::Text, ink);
    set(QPalette::PlaceholderText, muted);
    set(QPalette::Button, surface);
    set(QPalette::ButtonText, ink);
    set(QPalette::BrightText, white);
    set(QPalette::Highlight, primary);
    set(QPalette::HighlightedText, white);
    set(QPalette::Link, primary);
    set(QPalette::ToolTipBase, ink);
    set(QPalette::ToolTipText, white);
    set(QPalette::Light, surface);
    set(QPalette::Midlight, line);
    set(QPalette::Mid, lineStrong);
    set(QPalette::Dark, muted);
    set(QPalette::Shadow, ink);
    p.setColor(QPalette::Disabled, QPalette::WindowText, color(muted));
    p.setColor(QPalette::Disabled, QPalette::Text, color(muted));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, color(muted));
    p.setColor(QPalette::Disabled, QPalette::Button, color(line));
    return p;
}

// QString::number() writes no trailing zeros, so 15.0 gives "15px" and 12.5 gives "12.5px".
QString px(double v) { return QString::number(v) + QStringLiteral("px"); }

// The order of the rules counts: where two selectors weigh the same, Qt lets the later one win, so
// the state rules follow the plain rule of their control. Multi-argument arg() fills its markers
// in one pass, so inserted text is not searched for further markers.
QString buildStyleSheet() {
    const TextStyle button = AppTypography::buttonLabel();
    const TextStyle caption = AppTypography::caption();
    const TextStyle body = AppTypography::body();
    const QString buttonFont =
        QStringLiteral("font-size: %1; font-weight: %2;").arg(px(button.size)).arg(button.weight);
    QString s;
    // min-width and min-height measure the content without padding: 24 px plus 20 px on either
    // side makes 64, the minimum width styleButton() sets for this kind.
    s += QStringLiteral(
             "QPushButton[vepraButton=\"primary\"] { background: %1; color: %2; border: none; "
             "border-radius: 12px; padding: 0 20px; min-height: 40px; min-width: 24px; %3 }\n")
             .arg(hex(primary), hex(white), buttonFont);
    s += QStringLiteral(
             "QPushButton[vepraButton=\"primary\"]:hover, QPushButton[vepraButton=\"primary\"]:pressed "
             "{ background: %1; }\n")
             .arg(hex(primaryPressed));
    s += QStringLiteral("QPushButton[vepraButton=\"primary\"]:disabled { background: %1; color: %2; }\n")
             .arg(hex(line), hex(muted));
    // 38 px plus the 1 px border above and below makes 40, the height of the borderless primary
    // button.
    s += QStringLiteral(
             "QPushButton[vepraButton=\"secondary\"] { background: %1; color: %2; border: 1px solid %3; "
             "border-radius: 12px; padding: 0 20px; min-height: 38px; %4 }\n")
             .arg(hex(surface), hex(ink), hex(lineStrong), buttonFont);
    s += QStringLiteral("QPushButton[vepraButton=\"secondary\"]:hover { background: %1; }\n").arg(hex(scaffold));
    s += QStringLiteral("QPushButton[vepraButton=\"secondary\"]:disabled { color: %1; }\n").arg(hex(muted));
    // A type selector matches only its class and subclasses, so tool buttons have to be named
    // beside push buttons.
    s += QStringLiteral(
             "QPushButton[vepraButton=\"text\"], QToolButton[vepraButton=\"text\"] { background: "
             "transparent; color: %1; border: none; border-radius: 12px; padding: 0 12px; "
             "min-height: 40px; %2 }\n")
             .arg(hex(primary), buttonFont);
    s += QStringLiteral(
             "QPushButton[vepraButton=\"text\"]:hover, QToolButton[vepraButton=\"text\"]:hover "
             "{ background: %1; }\n")
             .arg(hex(primaryContainer));
    s += QStringLiteral(
             "QPushButton[vepraButton=\"text\"]:disabled, QToolButton[vepraButton=\"text\"]:disabled "
             "{ color: %1; }\n")
             .arg(hex(muted));
    // The radius is half of 44, so the hover fill is a full circle at the minimum size.
    s += QStringLiteral(
        "QToolButton[vepraButton=\"icon\"], QPushButton[vepraButton=\"icon\"] { background: "
        "transparent; border: none; border-radius: 22px; min-width: 44px; min-height: 44px; }\n");
    // 14, 17, 22 is ink (0x0E1116) in decimal; the alpha of 20 lets the surface below show
    // through.
    s += QStringLiteral(
        "QToolButton[vepraButton=\"icon\"]:hover, QPushButton[vepraButton=\"icon\"]:hover "
        "{ background: rgba(14, 17, 22, 20); }\n");
    s += QStringLiteral(
             "QLineEdit[vepraInput=\"true\"] { background: %1; color: %2; border: 1px solid %3; "
             "border-radius: 14px; padding: 11px 13px; font-size: %4; }\n")
             .arg(hex(surface), hex(ink), hex(lineStrong), px(body.size));
    // The border grows by 1 px and the padding shrinks by 1 px (1 + 11 = 2 + 10 and 1 + 13 = 2 +
    // 12), so the text does not move when the input takes focus.
    s += QStringLiteral("QLineEdit[vepraInput=\"true\"]:focus { border: 2px solid %1; padding: 10px 12px; }\n")
             .arg(hex(primary));
    s += QStringLiteral("QLineEdit[vepraInput=\"true\"][vepraError=\"true\"] { border: 1px solid %1; }\n")
             .arg(hex(error));
    // The plain error rule weighs as much as the focus rule and comes later, so its 1 px border
    // would win on a focused input. This heavier selector brings the 2 px border back, while the
    // reduced padding still comes from the focus rule.
    s += QStringLiteral("QLineEdit[vepraInput=\"true\"][vepraError=\"true\"]:focus { border: 2px solid %1; }\n")
             .arg(hex(error));
    // Weighs the same as the error rule and follows it, so a disabled input loses its error
    // border.
    s += QStringLiteral("QLineEdit[vepraInput=\"true\"]:disabled { border: 1px solid %1; color: %2; }\n")
             .arg(hex(line), hex(muted));
    s += QStringLiteral("QFrame[vepraCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px; }\n")
             .arg(hex(surface), hex(line));
    // App bar: white, ink, a 1 px line at the bottom, 56 high, title 20/600.
    s += QStringLiteral(
             "QToolBar[vepraAppBar=\"true\"] { background: %1; border: none; border-bottom: 1px solid %2; "
             "min-height: 56px; spacing: 8px; padding: 0 8px; }\n")
             .arg(hex(surface), hex(line));
    s += QStringLiteral("QToolBar[vepraAppBar=\"true\"] QLabel { color: %1; font-size: 20px; font-weight: 600; }\n")
             .arg(hex(ink));
    // Dialogs and sheets are white; dividers are 1 px lines.
    s += QStringLiteral("QDialog { background: %1; }\n").arg(hex(surface));
    // 4 and 5 are QFrame::HLine and QFrame::VLine. With the frame's border gone, the line is the
    // background of a box 1 px high.
    s += QStringLiteral(
             "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; background: %1; border: none; "
             "max-height: 1px; }\n")
             .arg(hex(line));
    // The rule above also caps a vertical line at 1 px high; this later one lifts that cap to Qt's
    // largest widget size and limits the width instead.
    s += QStringLiteral("QFrame[frameShape=\"5\"] { max-height: 16777215px; max-width: 1px; }\n");
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; font-size: %3; }\n")
             .arg(hex(ink), hex(white), px(caption.size));
    return s;
}

// Styles a widget again after its style-sheet properties changed. One not polished yet only
// drops what was worked out before the change: it is polished once, when it first shows, and a
// polish now would be done twice.
void restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    if (widget->testAttribute(Qt::WA_WState_Polished)) widget->style()->polish(widget);
}

}  // namespace

// The first caller builds the static, and the language makes concurrent first calls wait for it.
// font() reads the text scale, so the base font keeps the scale in force at that first call.
const AppTheme& AppTheme::desktop() {
    static const AppTheme theme = [] {
        AppTheme t;
        t.palette = buildPalette();
        t.font = AppTypography::body().font();
        t.styleSheet = buildStyleSheet();
        return t;
    }();
    return theme;
}

// The style goes in first, and the palette, font and sheet are then set over it. If Fusion cannot
// be created, the current style stays and the rest is still installed. QApplication takes
// ownership of the style it is given.
void AppTheme::apply(QApplication& app) {
    loadAppFonts();
    // Fusion draws from the palette alone, so the light look holds whatever the system's setting.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(new AppStyle(fusion));
    const AppTheme& theme = desktop();
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
}

void AppTheme::styleButton(QAbstractButton* button, ButtonKind kind) {
    // Indexed by the value of ButtonKind, so the order must stay that of the enum; the strings are
    // the ones the selectors compare with.
    static const char* names[] = {"primary", "secondary", "text", "icon"};
    button->setProperty("vepraButton", QString::fromLatin1(names[static_cast<int>(kind)]));
    switch (kind) {
        case ButtonKind::primary:
        case ButtonKind::secondary: button->setMinimumSize(64, 40); break;
        case ButtonKind::text: button->setMinimumSize(44, 40); break;
        case ButtonKind::icon: button->setMinimumSize(44, 44); break;
    }
    // The sheet sets no font for icon buttons either, so they keep the one they have.
    if (kind != ButtonKind::icon) button->setFont(AppTypography::buttonLabel().font());
    button->setCursor(Qt::PointingHandCursor);
    restyle(button);
}

void AppTheme::styleAppBar(QToolBar* bar) {
    bar->setProperty("vepraAppBar", true);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setMinimumHeight(56);
    restyle(bar);
}

void AppTheme::styleCard(QFrame* frame) {
    frame->setProperty("vepraCard", true);
    restyle(frame);
}

// Can be called again whenever the validity changes. Selectors compare text, and a false property
// reads "false", so the error rules stop matching without the property being removed.
void AppTheme::styleInput(QLineEdit* edit, bool invalid) {
    edit->setProperty("vepraInput", true);
    edit->setProperty("vepraError", invalid);
    restyle(edit);
}

}  // namespace ui
