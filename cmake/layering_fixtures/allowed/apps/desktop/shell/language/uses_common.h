#pragma once

#include "features/common/application/provider_container.h"
