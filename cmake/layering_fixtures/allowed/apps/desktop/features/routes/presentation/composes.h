#pragma once

#include "features/editing/presentation/edit_bar.h"
#include "features/routes/application/routes.h"
#include "ui/widgets/card_frame.h"
