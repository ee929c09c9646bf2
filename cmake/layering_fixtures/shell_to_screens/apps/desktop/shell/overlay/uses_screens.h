#pragma once

#include "features/routes/presentation/routes_page.h"
