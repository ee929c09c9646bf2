#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vepra {

// An optional immutable value kept behind a shared pointer, so that copies of a state that holds
// a large part (a route, a timeline) share it instead of copying it. It reads like an optional
// and compares by value, the same pointer without looking inside.
template <class T>
class SharedValue {
public:
    SharedValue() = default;
    SharedValue(std::nullopt_t) {}
    SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    SharedValue(std::shared_ptr<const T> value) : value_(std::move(value)) {}
    template <class U>
    requires std::is_constructible_v<T, std::initializer_list<U>> SharedValue(std::initializer_list<U> items)
        : value_(std::make_shared<const T>(items)) {}

    SharedValue& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    // Throws std::bad_optional_access when there is none.
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    const std::shared_ptr<const T>& pointer() const { return value_; }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        if (a.value_ == b.value_) return true;
        return a.value_ && b.value_ && *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedValue& a, const T& b) { return a.value_ && *a.value_ == b; }
    friend bool operator==(const SharedValue& a, std::nullopt_t) { return !a.value_; }

private:
    std::shared_ptr<const T> value_;
};

}  // namespace vepra
