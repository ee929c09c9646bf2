#pragma once

#include "features/common/application/provider_container.h"
#include "shell/router/desktop_tab.h"

class QWidget;

namespace vepra {

// The root page of a tab, made the first time the tab shows. Each screen adds its page here.
QWidget* makeTabPage(ProviderContainer& container, DesktopTab tab, QWidget* parent);

}  // namespace vepra
