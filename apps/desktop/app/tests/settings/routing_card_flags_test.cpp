// The routing card's derived flags and the texts they drive, for every service against every
// stored and edited combination.
#include "features/routing/presentation/routing_card_flags.h"
#include "l10n/app_localizations.h"
#include "ui/l10n/ui_localizations.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

using route_core::RoutingService;
using route_core::RoutingSettings;

// The active language for one test; English back afterwards.
struct InLanguage {
    // Both sets of texts are global, the app's and the one of the ui library, and they have to be
    // switched together or a card would mix languages.
    explicit InLanguage(bool fa) {
        AppLocalizations::setCurrent(fa ? AppLocalizations::persian() : AppLocalizations::english());
        ui::UiLocalizations::setCurrent(ui::lookupUiLocalizations(fa ? QStringLiteral("fa") : QStringLiteral("en")));
    }
    // Runs even when an assertion leaves the test early, so no later test inherits Persian.
    ~InLanguage() {
        AppLocalizations::setCurrent(AppLocalizations::english());
        ui::UiLocalizations::setCurrent(ui::lookupUiLocalizations(QStringLiteral("en")));
    }
};

// Builds settings from plain flags. The service in use is set no matter whether its key is
// present, which allows the case of a chosen service that has nothing stored.
RoutingSettings stored(RoutingService inUse, bool neshan, bool graphhopper, bool osrm) {
    RoutingSettings s;
    s.service = inUse;
    if (neshan) s.regionalKey = QStringLiteral("nk");
    if (graphhopper) s.graphhopperKey = QStringLiteral("gk");
    if (osrm) s.osrmUrl = QStringLiteral("http://127.0.0.1:5000");
    return s;
}

TEST(RoutingCardFlags, EveryServiceAgainstStoredAndEdited) {
    InLanguage en(false);
    // The first three values are the input and the rest is what must come out of it. value is what
    // is stored for the chosen service, never what was typed.
    struct Case {
        const char* name;
        std::optional<RoutingSettings> settings;  // none: loading or failed
        std::optional<RoutingService> picked;
        QString field;
        RoutingService chosen;
        std::optional<QString> value;
        bool edited, switchable, inUse;
        QString button;
        QString status;
    };
    const QString notSaved = QStringLiteral("Not saved yet");
    const QString inUse = QStringLiteral("In use");
    const QString savedOnly = QStringLiteral("Key saved · not in use");
    const QString noKey = QStringLiteral("No key yet: Directions and reroutes are off");
    // An OSRM server needs an address, never a key.
    const QString noServer = QStringLiteral("No server address yet: Directions and reroutes are off");
    const QString addressOnly = QStringLiteral("Address saved · not in use");
    const QString save = QStringLiteral("Save");
    const std::optional<QString> nk = QStringLiteral("nk");
    const std::optional<QString> gk = QStringLiteral("gk");
    const std::optional<QString> url = QStringLiteral("http://127.0.0.1:5000");
    // A pick wins over the stored service, and with neither the regional one is chosen. The field
    // counts as edited when its trimmed text differs from the stored value: " nk " equals "nk",
    // two blanks equal nothing stored, but an emptied field does differ from "nk". A service is in
    // use only if it is the stored one and has its value, so OSRM without an address is not.
    const Case cases[] = {
        {"loading", std::nullopt, std::nullopt, "", RoutingService::regional, std::nullopt, false, false, false, save,
         noKey},
        {"loading, typed", std::nullopt, std::nullopt, "k", RoutingService::regional, std::nullopt, true, false, false,
         save, notSaved},
        {"loading, picked", std::nullopt, RoutingService::osrm, "", RoutingService::osrm, std::nullopt, false, false,
         false, save, noServer},
        {"nothing stored", RoutingSettings{}, std::nullopt, "", RoutingService::regional, std::nullopt, false, false,
         false, save, noKey},
        {"nothing stored, blanks", RoutingSettings{}, std::nullopt, "  ", RoutingService::regional, std::nullopt, false,
         false, false, save, noKey},
        {"typing a first key", RoutingSettings{}, std::nullopt, "abc", RoutingService::regional, std::nullopt, true,
         false, false, save, notSaved},
        // Neshan in use.
        {"neshan in use", stored(RoutingService::regional, true, false, false), std::nullopt, "nk",
         RoutingService::regional, nk, false, false, true, save, inUse},
        {"neshan in use, blanks around", stored(RoutingService::regional, true, false, false), std::nullopt, " nk ",
         RoutingService::regional, nk, false, false, true, save, inUse},
        {"neshan in use, edited", stored(RoutingService::regional, true, false, false), std::nullopt, "nk2",
         RoutingService::regional, nk, true, false, true, save, notSaved},
        {"neshan in use, cleared", stored(RoutingService::regional, true, false, false), std::nullopt, "",
         RoutingService::regional, nk, true, false, true, save, notSaved},
        {"neshan chosen without a key", stored(RoutingService::regional, false, true, false), std::nullopt, "",
         RoutingService::regional, std::nullopt, false, false, false, save, noKey},
        // GraphHopper in use, the others picked.
        {"graphhopper in use", stored(RoutingService::graphhopper, true, true, false), std::nullopt, "gk",
         RoutingService::graphhopper, gk, false, false, true, save, inUse},
        {"neshan picked, key stored", stored(RoutingService::graphhopper, true, true, false), RoutingService::regional,
         "nk", RoutingService::regional, nk, false, true, false, "Use Neshan", savedOnly},
        {"neshan picked, key edited", stored(RoutingService::graphhopper, true, true, false), RoutingService::regional,
         "nk3", RoutingService::regional, nk, true, false, false, save, notSaved},
        {"neshan picked, no key", stored(RoutingService::graphhopper, false, true, false), RoutingService::regional, "",
         RoutingService::regional, std::nullopt, false, false, false, save, noKey},
        {"graphhopper picked, no key", stored(RoutingService::regional, true, false, false),
         RoutingService::graphhopper, "", RoutingService::graphhopper, std::nullopt, false, false, false, save, noKey},
        {"graphhopper picked, stored", stored(RoutingService::osrm, false, true, true), RoutingService::graphhopper,
         "gk", RoutingService::graphhopper, gk, false, true, false, "Use GraphHopper", savedOnly},
        // OSRM.
        {"osrm in use", stored(RoutingService::osrm, false, false, true), std::nullopt, "http://127.0.0.1:5000",
         RoutingService::osrm, url, false, false, true, save, inUse},
        {"osrm picked, stored", stored(RoutingService::regional, true, false, true), RoutingService::osrm,
         "http://127.0.0.1:5000", RoutingService::osrm, url, false, true, false, "Use OSRM server", addressOnly},
        {"osrm picked, typed", stored(RoutingService::regional, true, false, false), RoutingService::osrm, "http://h",
         RoutingService::osrm, std::nullopt, true, false, false, save, notSaved},
        {"osrm in use without an address", stored(RoutingService::osrm, true, true, false), std::nullopt, "",
         RoutingService::osrm, std::nullopt, false, false, false, save, noServer},
    };
    // The table also fixes the order of the status texts: an edit comes first, even for the
    // service in use, then "In use", then a stored value, and last the missing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for settings that are still loading or failed to load; the flags
        // must then come from the pick and the field alone.
        const RoutingCardFlags f = routingCardFlags(c.settings ? &*c.settings : nullptr, c.picked, c.field);
        EXPECT_EQ(f.chosen, c.chosen);
        EXPECT_EQ(f.stored, c.value);
        EXPECT_EQ(f.edited, c.edited);
        EXPECT_EQ(f.switchable, c.switchable);
        EXPECT_EQ(f.inUse, c.inUse);
        // The button names the service only when it would switch to it without saving anything
        // new. Typing "nk3" over a stored "nk" turns it back to plain "Save".
        EXPECT_EQ(routingSaveText(f), c.button);
        // OSRM shares its status values with the services that use a key. The chosen service
        // decides whether the text speaks of a key or an address.
        EXPECT_EQ(routingStatusText(routingCardStatus(f), f.chosen), c.status);
        // Switching needs a stored value, an untouched field and a service not yet in use, so it
        // never coincides with an edit. Either one is enough to enable the button, and emptying a
        // stored key is an edit too.
        EXPECT_EQ(routingSaveEnabled(f, false), c.edited || c.switchable);
        EXPECT_FALSE(routingSaveEnabled(f, true)) << "never while saving";
    }
}

TEST(RoutingCardFlags, PersianTexts) {
    InLanguage fa(true);
    const RoutingSettings s = stored(RoutingService::graphhopper, true, true, false);
    // Regional is picked while GraphHopper is in use, and the field equals its stored key, so the
    // button offers the switch by name.
    const RoutingCardFlags switchable = routingCardFlags(&s, RoutingService::regional, QStringLiteral("nk"));
    EXPECT_EQ(routingSaveText(switchable), QStringLiteral("استفاده از نشان"));
    // The two services with keys share their wording, while OSRM gets its own sentences about an
    // address below.
    for (RoutingService keyed : {RoutingService::regional, RoutingService::graphhopper}) {
        EXPECT_EQ(routingStatusText(RoutingCardStatus::savedNotInUse, keyed),
                  QStringLiteral("کلید ذخیره شده · استفاده نمی‌شود"));
        EXPECT_EQ(routingStatusText(RoutingCardStatus::noKey, keyed),
                  QStringLiteral(
                      "هنوز کلیدی نیست: مسیریابی و تغییر مسیر خاموش‌اند"));
    }
    EXPECT_EQ(routingStatusText(RoutingCardStatus::savedNotInUse, RoutingService::osrm),
              QStringLiteral("نشانی ذخیره شده · استفاده نمی‌شود"));
    EXPECT_EQ(
        routingStatusText(RoutingCardStatus::noKey, RoutingService::osrm),
        QStringLiteral(
            "هنوز نشانی سروری نیست: مسیریابی و تغییر مسیر خاموش‌اند"));
    // Without a pick the service in use stays chosen. Its stored key is "gk", so "x" is an edit
    // and the button says save again.
    EXPECT_EQ(routingSaveText(routingCardFlags(&s, std::nullopt, QStringLiteral("x"))), QStringLiteral("ذخیره"));
}

}  // namespace
}  // namespace vepra
