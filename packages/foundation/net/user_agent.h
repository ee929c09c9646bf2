#pragma once

#include <QString>

namespace foundation {

// "Vepra/0.1 (<product web address>)": how the place services and the base map know who asks.
inline QString vepraUserAgent() { return QStringLiteral("Vepra/0.1 (https://vepra.app)"); }

}  // namespace foundation
