/*
 * Registers factories for the detour widgets with the routes page, which gets them as plain
 * QWidget pointers. The factories keep a pointer to the container, so it must outlive them.
 */
#include "features/detour/presentation/detour_seams.h"

#include "features/detour/presentation/draw_bar.h"
#include "features/detour/presentation/panel_detour.h"
#include "features/routes/presentation/routes_page_seams.h"

namespace vepra {

void bindDetourSeams(ProviderContainer& container) {
    RoutesPageSeams& seams = container.read(routesPageSeamsProvider);
    ProviderContainer* c = &container;
    seams.detourPanel = [c](QWidget* parent) -> QWidget* { return new PanelDetour(*c, parent); };
    seams.drawBar = [c](QWidget* parent) -> QWidget* { return new DrawBar(*c, parent); };
}

}  // namespace vepra
