#pragma once

#include "app/root/main_window.h"
