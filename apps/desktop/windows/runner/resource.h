#pragma once

// The program's icon group, also the main window class's icon.
#define IDI_APP_ICON 101
