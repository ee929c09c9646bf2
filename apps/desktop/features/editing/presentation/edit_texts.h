#pragma once

#include <QKeySequence>
#include <QString>

#include <vector>

namespace vepra {

// "1 point", "3 points"; in Persian the number and " نقطه" for every count.
QString pointCountText(int count);

// The keys of one editing action: the standard key of the platform first (what the tooltips
// show), then the meta-key forms.
std::vector<QKeySequence> undoKeys();
std::vector<QKeySequence> redoKeys();
std::vector<QKeySequence> deleteKeys();

// A key sequence as the platform writes it, kept left to right inside Persian text.
QString keyText(const QKeySequence& keys);

}  // namespace vepra
