#pragma once

#include "morvek_push_desktop/core/timers.h"

#include <QTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

// Push client timers that run `scale` times as fast and remember every wait asked for.
class FakePushTimers final : public morvek_push::PushTimers {
public:
    explicit FakePushTimers(double scale = 0.0) : scale_(scale) {}

    std::unique_ptr<morvek_push::PushTimer> after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        requested.push_back(delay);
        const auto real = std::chrono::milliseconds(std::llround(static_cast<double>(delay.count()) * scale_));
        return std::make_unique<Timer>(real, std::move(fn));
    }

    // Every wait asked for so far, in order.
    std::vector<std::chrono::milliseconds> requested;

private:
    class Timer final : public morvek_push::PushTimer {
    public:
        Timer(std::chrono::milliseconds delay, std::function<void()> fn) {
            timer_.setSingleShot(true);
            QObject::connect(&timer_, &QTimer::timeout, &timer_, [fn = std::move(fn)] { fn(); });
            timer_.start(delay);
        }

    private:
        QTimer timer_;
    };

    double scale_;
};

}  // namespace testing_support
