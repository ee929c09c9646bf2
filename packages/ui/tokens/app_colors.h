#pragma once

#include <QColor>

// The kit's colour roles (sRGB, fully opaque). The theme and every control draw with these.
namespace ui::AppColors {

inline constexpr QRgb primary = 0x1F6FEB;
inline constexpr QRgb primaryPressed = 0x0B4FC2;  // also on-primary-container
inline constexpr QRgb primaryContainer = 0xE8F0FE;
inline constexpr QRgb ink = 0x0E1116;
inline constexpr QRgb muted = 0x5B6573;
inline constexpr QRgb secondary = 0x3D4652;
inline constexpr QRgb tertiary = 0x1D3B66;
inline constexpr QRgb infoBackground = 0xEEF4FE;
inline constexpr QRgb surface = 0xFFFFFF;
inline constexpr QRgb scaffold = 0xF6F7F8;  // canvas, surface container low
inline constexpr QRgb surfaceContainerHigh = 0xEEF1F4;
inline constexpr QRgb lineStrong = 0xD5DAE0;
inline constexpr QRgb line = 0xE3E7EC;  // surface container highest
inline constexpr QRgb error = 0xA61B1B;
inline constexpr QRgb errorContainer = 0xFDECEC;
inline constexpr QRgb warningValue = 0x9A4508;
inline constexpr QRgb warningAccent = 0xB45309;
inline constexpr QRgb warningBackground = 0xFFF1E5;
inline constexpr QRgb success = 0x1E7B34;
inline constexpr QRgb successBackground = 0xE6F4EA;
inline constexpr QRgb white = 0xFFFFFF;
inline constexpr QRgb copyIcon = 0xB7C0CB;       // the code block's copy button
inline constexpr QRgb snackAction = 0x8AB4F8;    // the snack bar's action, on its dark face
inline constexpr QRgb favorite = 0xFFC107;       // a saved place's star
inline constexpr QRgb mapBackground = 0xE6EAEE;  // the map where no tile has come yet
inline constexpr QRgb shadow = 0x000000;         // shadows and scrims, always with an alpha

// An opaque QColor of a role.
inline QColor color(QRgb role) { return QColor::fromRgb(role | 0xFF000000u); }

// A role seen through: `alpha` of 255.
inline QColor color(QRgb role, int alpha) { return QColor(qRed(role), qGreen(role), qBlue(role), alpha); }

// The ink laid over a tappable surface while the pointer is over it, and while it is pressed.
inline QColor hoverWash() { return color(ink, 10); }
inline QColor pressWash() { return color(ink, 22); }

// "#rrggbb" of a role, for style sheets.
QString hex(QRgb role);

// "rgba(r,g,b,alpha)" of a role seen through, for style sheets.
QString rgba(QRgb role, int alpha);

}  // namespace ui::AppColors
