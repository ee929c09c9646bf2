#pragma once

#include "foundation/core/date_time.h"

#include <QString>

namespace ui {

// Formatters for numbers shown in both languages. Every result uses ASCII digits and a full
// stop; while the interface is right to left it is isolated as a left-to-right run (LRI ... PDI)
// so that Persian sentences around it do not reorder its parts.
class Fmt {
public:
    // The process-wide right-to-left flag. Only FmtDirection writes it.
    static bool rtl();
    static void setRtl(bool value);

    // Kilometres with one decimal and " km": 12345 -> "12.3 km".
    static QString km(double metres);
    // Kilometres with one decimal, no unit.
    static QString kmValue(double metres);
    // Whole metres (halves away from zero) and " m".
    static QString meters(double metres);
    // "35.70000, 51.40000".
    static QString latLng(double latitude, double longitude);
    // Five decimals.
    static QString coord(double degrees);
    // Whole degrees in 0..359 and "°": -10 -> "350°".
    static QString bearing(double degrees);
    // "mm:ss" under an hour, else "h:mm:ss", of the absolute whole seconds.
    static QString clock(foundation::Micros duration);
    // "5 km/h", "7.5 km/h".
    static QString speed(double kmPerHour);
    // The text unchanged, isolated left to right while the interface is right to left.
    static QString ltrText(const QString& text);
    // A user's name for a route or place, first-strong isolated (FSI ... PDI) while right to left.
    static QString name(const QString& text);
    // A text from outside (a name, a file, a peer's message) first-strong isolated whatever the
    // flag: for sentences put together in a chosen language rather than in the page's direction.
    static QString isolated(const QString& text);

    static constexpr char16_t kLri = u'\u2066';
    static constexpr char16_t kFsi = u'\u2068';
    static constexpr char16_t kPdi = u'\u2069';

private:
    static QString wrap(QString text);
};

}  // namespace ui
