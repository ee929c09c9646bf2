#pragma once

#include <QObject>

#include <utility>

namespace vepra {

// One signal for every kind of holder; templates cannot carry Q_OBJECT.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// A holder of one immutable value: every change replaces the whole value and emits `changed` once,
// and a new value equal to the current one is no change.
template <class State>
class StateNotifier : public Notifier {
public:
    explicit StateNotifier(State initial = State{}, QObject* parent = nullptr)
        : Notifier(parent), state_(std::move(initial)) {}

    const State& state() const { return state_; }

protected:
    void setState(State next) {
        if (next == state_) return;
        state_ = std::move(next);
        emit changed();
    }
    // Replaces the value without announcing it: for a holder that announces a part of its value
    // with a signal of its own.
    void replaceState(State next) { state_ = std::move(next); }

private:
    State state_;
};

}  // namespace vepra
