/*
 * Gives the location back in one coroutine that hands failures to the caller as text, whether a
 * step returned the failure or threw it.
 */
#include "features/playback/application/give_back.h"

#include "features/playback/data/android_driver.h"
#include "features/playback/data/android_link.h"
#include "features/playback/data/iphone_driver.h"
#include "foundation/core/errors.h"

#include <memory>

namespace vepra {

QCoro::Task<std::optional<QString>> giveBackRealLocation(IphoneDriver& iphone, AndroidDriver& android, Device device) {
    try {
        if (device.platform == DevicePlatform::ios) {
            auto clearing = iphone.clear(device);
            std::optional<QString> failure = co_await std::move(clearing);
            co_return failure;
        }
        auto connecting = android.connect(device);
        const std::shared_ptr<AndroidLink> link = co_await std::move(connecting);
        std::optional<QString> failure;
        // Has its own try so that a failed stop still reaches the disconnect below. The text is
        // kept in a variable because a coroutine cannot wait inside a catch block; if the
        // disconnect throws too, the outer catch returns that error instead.
        try {
            auto stopping = link->client().call(QStringLiteral("POST"), QStringLiteral("/stop"));
            co_await std::move(stopping);
        } catch (...) {
            failure = QStringLiteral("Lost the phone: ") + foundation::describeException(std::current_exception());
        }
        auto closing = android.disconnect(link);
        co_await std::move(closing);
        co_return failure;
    } catch (...) {
        co_return foundation::describeException(std::current_exception());
    }
}

}  // namespace vepra
