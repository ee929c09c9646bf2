#pragma once

#include <QString>

namespace ui {

// Whether the kit's texts of the maps are Persian: the kit's localization follows the default locale.
bool mapTextsPersian();

// The English or the Persian text, as the active localization says.
inline QString mapText(const char* english, const char* persian) {
    return mapTextsPersian() ? QString::fromUtf8(persian) : QString::fromUtf8(english);
}

}  // namespace ui
