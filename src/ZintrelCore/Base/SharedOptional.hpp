// SharedOptional: an optional value kept out of line and shared by the copies of what holds it. A
// record that is copied often and whose optional field is large and often absent (the analytic hint
// of a B-rep curve or surface: 120 and 192 bytes inline, absent on most traced curves and on an
// extrusion's walls) holds one pointer instead: an absent value costs nothing beyond it, a present
// one a single allocation made when it is set, and a copy a reference count. The value never
// changes once set; setting another replaces the pointer. Reads like std::optional.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zintrel {

template <class T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(const std::optional<T>& value)
        : value_(value ? std::make_shared<const T>(*value) : nullptr) {}
    SharedOptional(std::optional<T>&& value)
        : value_(value ? std::make_shared<const T>(std::move(*value)) : nullptr) {}
    // Anything a T is made from (a T, or one case of a variant-like T).
    template <class U>
        requires(!std::same_as<std::remove_cvref_t<U>, SharedOptional> &&
                 !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
                 !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::constructible_from<T, U &&>)
    SharedOptional(U&& value) : value_(std::make_shared<const T>(std::forward<U>(value))) {}

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    void reset() { value_.reset(); }

    // A copy as std::optional, for code that takes one.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    // Both absent, or both present with equal values (compared even when shared, so a value that
    // differs from itself, one holding a NaN, differs from its copy as a std::optional's does).
    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.has_value(); }

private:
    std::shared_ptr<const T> value_;
};

}  // namespace zintrel
