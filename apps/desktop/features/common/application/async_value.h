#pragma once

#include "foundation/core/errors.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace vepra {

// The state of something that loads: still loading, a value, or the failure it ended in.
template <class T>
class AsyncValue {
public:
    AsyncValue() = default;  // loading
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) { return AsyncValue(Data{std::move(value)}); }
    static AsyncValue failure(std::exception_ptr error) { return AsyncValue(Failure{std::move(error)}); }

    bool isLoading() const { return std::holds_alternative<std::monostate>(v_); }
    bool hasValue() const { return std::holds_alternative<Data>(v_); }
    bool hasError() const { return std::holds_alternative<Failure>(v_); }

    // The value, or null while loading or failed.
    const T* valueOrNull() const {
        const auto* d = std::get_if<Data>(&v_);
        return d ? &d->value : nullptr;
    }
    std::exception_ptr error() const {
        const auto* f = std::get_if<Failure>(&v_);
        return f ? f->error : nullptr;
    }
    // The failure's text form, empty unless failed.
    QString errorText() const { return hasError() ? foundation::describeException(error()) : QString(); }

    // Failures compare by the identity of what was thrown.
    bool operator==(const AsyncValue&) const = default;

private:
    struct Data {
        T value;
        bool operator==(const Data&) const = default;
    };
    struct Failure {
        std::exception_ptr error;
        bool operator==(const Failure&) const = default;
    };
    explicit AsyncValue(Data d) : v_(std::move(d)) {}
    explicit AsyncValue(Failure f) : v_(std::move(f)) {}

    std::variant<std::monostate, Data, Failure> v_;
};

}  // namespace vepra
