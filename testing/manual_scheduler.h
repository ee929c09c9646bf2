/*
 * Keeps calls in a list and fires them from advance() on the caller's thread, with no real clock.
 * after() and every() both go through add(), which stores an item shared between the list and the
 * returned handle. Cancelling only sets a flag on that item; advance() skips flagged items and
 * prune() drops them.
 */
#pragma once

#include "features/common/data/scheduler.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

// A scheduler whose time moves only when the test says so; due calls fire in time order.
class ManualScheduler final : public vepra::Scheduler {
public:
    using ms = std::chrono::milliseconds;

    std::unique_ptr<vepra::ScheduledCall> after(ms delay, std::function<void()> fn) override {
        return add(delay, ms(0), std::move(fn));
    }
    std::unique_ptr<vepra::ScheduledCall> every(ms period, std::function<void()> fn) override {
        // A period of zero fires once only, because advance() repeats an item only when its period
        // is above zero.
        return add(period, period, std::move(fn));
    }

    // Moves time forward by `d`, firing every call that falls due on the way.
    void advance(ms d) {
        const ms target = now_ + d;
        // The list is searched afresh on each round, so a call that a callback adds or cancels
        // counts in the same advance(). With a period of 10 ms, advance(25) fires at 10 and 20,
        // leaves now_ at 25 and the next call due at 30.
        for (;;) {
            std::shared_ptr<Item> next;
            for (const auto& item : items_) {
                if (item->cancelled || item->due > target) continue;
                if (!next || item->due < next->due || (item->due == next->due && item->seq < next->seq)) next = item;
            }
            if (!next) break;
            // The clock stands at the due time while the callback runs, so delays it asks for
            // count from there, not from the target.
            now_ = next->due;
            if (next->period.count() > 0) {
                next->due += next->period;
            } else {
                next->cancelled = true;
            }
            auto fn = next->fn;
            fn();
            prune();
        }
        now_ = target;
        prune();
    }

    ms now() const { return now_; }
    // Calls still waiting to fire.
    int pending() const {
        return static_cast<int>(
            std::count_if(items_.begin(), items_.end(), [](const auto& i) { return !i->cancelled; }));
    }

private:
    struct Item {
        ms due;
        ms period;
        long seq;
        std::function<void()> fn;
        bool cancelled = false;
    };
    class Call final : public vepra::ScheduledCall {
    public:
        explicit Call(std::shared_ptr<Item> item) : item_(std::move(item)) {}
        // Dropping the handle cancels the call, so the caller must keep it for as long as the call
        // should fire.
        ~Call() override { item_->cancelled = true; }

    private:
        std::shared_ptr<Item> item_;
    };

    std::unique_ptr<vepra::ScheduledCall> add(ms delay, ms period, std::function<void()> fn) {
        auto item = std::make_shared<Item>(Item{now_ + delay, period, seq_++, std::move(fn)});
        items_.push_back(item);
        return std::make_unique<Call>(item);
    }
    void prune() {
        items_.erase(std::remove_if(items_.begin(), items_.end(), [](const auto& i) { return i->cancelled; }),
                     items_.end());
    }

    ms now_{0};
    long seq_ = 0;
    std::vector<std::shared_ptr<Item>> items_;
};

}  // namespace testing_support
