#pragma once

#include "features/devices/domain/device.h"
