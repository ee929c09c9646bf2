#pragma once

#include "foundation/core/json.h"

#include <functional>

namespace ui::vt {

struct EvalContext;

// The older filter form (["==", "class", "river"], ["in", "class", ...], ["!has", "name"],
// "$type", "$id"), which compares plainly: unlike types are unequal and never ordered.
namespace legacy_filter {

using Predicate = std::function<bool(const EvalContext&)>;

// Whether a filter is written as an expression rather than in the older form.
bool isExpression(const foundation::Json& filter);
// Throws ExpressionError for a filter that is neither.
Predicate read(const foundation::Json& filter);

}  // namespace legacy_filter
}  // namespace ui::vt
