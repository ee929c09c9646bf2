#pragma once

#include "features/routes/presentation/route_list_column.h"
