#pragma once

#include "foundation/core/json.h"

#include <QVariant>
#include <QVariantMap>

namespace morvek_trace {

// A Qt value as JSON: null, flags, numbers, texts, lists and maps; anything else as its text.
foundation::Json variantToJson(const QVariant& value);
foundation::Json variantMapToJson(const QVariantMap& map);

}  // namespace morvek_trace
