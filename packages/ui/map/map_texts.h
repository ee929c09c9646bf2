#pragma once

#include <QString>

namespace ui {

// Whether the maps show their Persian texts: the kit's active localization is Persian.
bool mapTextsPersian();

// The English or the Persian text, as the active localization says.
inline QString mapText(const char* english, const char* persian) {
    return mapTextsPersian() ? QString::fromUtf8(persian) : QString::fromUtf8(english);
}

}  // namespace ui
