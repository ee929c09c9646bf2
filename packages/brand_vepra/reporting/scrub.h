#pragma once

#include "foundation/core/json.h"

#include <QString>
#include <QVariantMap>

namespace brand_vepra {

// Removes what may name a person or a place before a text leaves the machine: web addresses,
// quoted names, coordinates with three or more decimals and runs of Arabic-script letters.
QString scrub(const QString& text);

// The properties with the same keys in the same order: numbers and flags kept, texts cut to 40
// characters and scrubbed, anything else (lists, maps, no value) "[dropped]".
foundation::Json scrubProps(const QVariantMap& properties);

}  // namespace brand_vepra
