#pragma once

#include "foundation/core/json.h"
#include "route_core/foundation_names.h"
#include "route_core/parse/read_budget.h"

#include <QString>

#include <stdexcept>
#include <string_view>

namespace route_core::parse {

// A JSON text that does not read; the message says what and at which byte.
class JsonTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads JSON text (RFC 8259) as a route file's reader needs it: a number beyond the range of a
// double reads as an infinity (or zero), as decimal readers give it, instead of failing the
// file, so that the point rules can drop just that value. Containers nested deeper than 256 fail
// the text (the reader itself does not recurse), and what is built is charged to the budget. Keys keep their order; a
// repeated key keeps its first place and its last value.
Json readJsonText(std::string_view text, ReadBudget& budget);

}  // namespace route_core::parse
