/*
 * Ties the general place search field to the app by filling in its callbacks: where suggestions
 * and hits come from, how tasks run, and how failures turn into text.
 */
#include "features/places/presentation/place_search_uses.h"

#include "features/places/data/geo_api.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "shell/frame/guarded.h"

namespace vepra {

ui::PlaceSearchField::Uses placeSearchUses(route_core::PlaceSuggester& suggester, GeoApi& geo, const QString& area,
                                           QWidget* context,
                                           std::function<std::optional<route_core::GeoPoint>()> near) {
    ui::PlaceSearchField::Uses uses;
    // The suggester is kept by pointer and geo by reference, so both must outlive the field. The
    // area is copied into the callbacks, as the caller's string may be gone when they run.
    uses.suggester = &suggester;
    uses.search = [&geo](QString query, std::optional<route_core::GeoPoint> at) {
        return geo.search(std::move(query), at);
    };
    uses.failure = [area](const std::exception_ptr& error) { return placeSearchFailure(error, area); };
    uses.near = std::move(near);
    uses.run = [area, context](QCoro::Task<void> task) { guarded(area, context, std::move(task)); };
    // Looks up the localizations at each call, so the text follows a language change.
    uses.nothingFoundText = [](const QString& submitted) {
        return AppLabels::nothingFound(AppLocalizations::current(), submitted);
    };
    uses.failureText = [](const QString& failure) {
        const AppLocalizations& l10n = AppLocalizations::current();
        return localizeMessage(l10n, appName(l10n), failure);
    };
    return uses;
}

}  // namespace vepra
