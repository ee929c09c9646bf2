/*
 * Feeds startRefusal a table of start facts and checks the refusal it returns, or nullopt when
 * playback may start. Rows with several faults at once fix which refusal wins: an open edit, then
 * a missing phone, then a phone that is not ready, then a missing route. A second pass crosses the
 * listed device states with both platforms.
 */
#include "features/playback/application/start_rule.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

Device phone(DevicePlatform platform, DeviceState state) {
    Device d;
    d.id = QStringLiteral("p1");
    d.name = QStringLiteral("Ana's phone");
    d.platform = platform;
    d.state = state;
    return d;
}

TEST(StartRule, RefusesInItsOrderAndLetsAReadyPhoneWithARouteStart) {
    // The facts hold the phone by pointer, so these devices are named locals that outlive the
    // table.
    const Device iphone = phone(DevicePlatform::ios, DeviceState::ready);
    const Device android = phone(DevicePlatform::android, DeviceState::ready);
    const Device locked = phone(DevicePlatform::ios, DeviceState::locked);
    const Device offline = phone(DevicePlatform::android, DeviceState::offline);
    struct Case {
        const char* what;
        StartFacts facts;
        std::optional<StartRefusal> expected;
    };
    // Each set of facts reads in order: an edit is open, the phone or null, a route exists, the
    // route is saved. For example {true, nullptr, false, false} has three reasons to refuse, and
    // editing must be the one reported.
    const Case cases[] = {
        {"a ready iPhone and a drawn route", {false, &iphone, true, false}, std::nullopt},
        {"a ready iPhone and a saved route", {false, &iphone, true, true}, std::nullopt},
        {"a ready Android phone and a saved route", {false, &android, true, true}, std::nullopt},
        {"a ready Android phone and a drawn route",
         {false, &android, true, false},
         StartRefusal::androidNeedsSavedRoute},
        {"no route", {false, &iphone, false, false}, StartRefusal::noRoute},
        {"no phone", {false, nullptr, true, true}, StartRefusal::noDevice},
        {"a locked iPhone", {false, &locked, true, true}, StartRefusal::deviceNotReady},
        {"an offline Android phone", {false, &offline, true, true}, StartRefusal::deviceNotReady},
        {"an edit open comes first", {true, nullptr, false, false}, StartRefusal::editing},
        {"an edit open with all else ready", {true, &iphone, true, true}, StartRefusal::editing},
        {"no phone comes before no route", {false, nullptr, false, false}, StartRefusal::noDevice},
        {"a phone not ready comes before no route", {false, &locked, false, false}, StartRefusal::deviceNotReady},
    };
    for (const Case& c : cases) EXPECT_EQ(startRefusal(c.facts), c.expected) << c.what;

    // Every state but ready refuses, on either platform.
    for (const DeviceState s : kDeviceStates) {
        for (const DevicePlatform p : {DevicePlatform::ios, DevicePlatform::android}) {
            const Device d = phone(p, s);
            // With a saved route and no edit open, the state is the only possible reason to
            // refuse, even on Android.
            const auto refused = startRefusal({false, &d, true, true});
            EXPECT_EQ(refused.has_value(), s != DeviceState::ready) << deviceStateName(s).toStdString();
        }
    }
}

}  // namespace
}  // namespace vepra
