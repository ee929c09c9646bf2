#include "ui/map/map_texts.h"

#include <QLocale>

namespace ui {

bool mapTextsPersian() { return QLocale().language() == QLocale::Persian; }

}  // namespace ui
