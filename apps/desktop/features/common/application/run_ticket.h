#pragma once

#include "foundation/core/run_ticket.h"

namespace vepra {

using foundation::RunTicket;
using foundation::RunTickets;

}  // namespace vepra
