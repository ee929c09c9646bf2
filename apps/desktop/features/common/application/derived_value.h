/*
 * Computes once on construction, then again whenever a source emits `changed`, and passes the
 * signal on only if the result differs by `==`. Sources are not owned, and whatever `compute`
 * captures must outlive this object.
 */
#pragma once

#include "features/common/application/notifier.h"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vepra {

// A value computed from other holders; it recomputes on each source's `changed` and announces
// only real changes.
template <class T>
class DerivedValue : public Notifier {
public:
    DerivedValue(std::initializer_list<Notifier*> sources, std::function<T()> compute, QObject* parent = nullptr)
        : DerivedValue(std::vector<Notifier*>(sources), std::move(compute), parent) {}
    DerivedValue(const std::vector<Notifier*>& sources, std::function<T()> compute, QObject* parent = nullptr)
        : Notifier(parent), compute_(std::move(compute)), value_(compute_()) {
        for (Notifier* source : sources) {
            QObject::connect(source, &Notifier::changed, this, [this] { recompute(); });
        }
    }

    const T& value() const { return value_; }

private:
    void recompute() {
        T next = compute_();
        if (next == value_) return;
        // Stored before the signal, so listeners that call `value()` see the new result.
        value_ = std::move(next);
        emit changed();
    }

    // Must stay declared before `value_`, whose initializer calls it.
    std::function<T()> compute_;
    T value_;
};

}  // namespace vepra
