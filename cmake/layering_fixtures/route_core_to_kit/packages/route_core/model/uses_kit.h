#pragma once

#include "ui/widgets/card_frame.h"
