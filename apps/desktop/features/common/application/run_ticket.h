#pragma once

#include "foundation/core/run_ticket.h"

namespace vepra {

using route_core::RunTicket;
using route_core::RunTickets;

}  // namespace vepra
