#pragma once

#include "shell/frame/desktop_page.h"
#include "shell/overlay/snack_host.h"
