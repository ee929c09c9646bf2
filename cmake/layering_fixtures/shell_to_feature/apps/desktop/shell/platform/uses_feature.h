#pragma once

#include "features/routes/application/open_bytes_dialog.h"
