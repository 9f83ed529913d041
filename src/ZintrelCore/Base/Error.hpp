// The common base of the kernel's typed errors.
// Each module throws one error type (NURBSCurveError, MeshError, ...) whose cases are named structs
// in a std::variant; the base only carries the English description that logs, dialogs and the
// assistant show.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zintrel {

class ZintrelError : public std::exception {
public:
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

protected:
    explicit ZintrelError(std::string description) : description_(std::move(description)) {}

private:
    std::string description_;
};

namespace detail {

template <class Attempt>
using AttemptResult = std::optional<std::invoke_result_t<Attempt&>>;

template <class First, class... Rest, class Attempt>
AttemptResult<Attempt> attemptCatching(Attempt& attempt) {
    try {
        if constexpr (sizeof...(Rest) == 0) {
            return attempt();
        } else {
            return attemptCatching<Rest...>(attempt);
        }
    } catch (const First&) {
        return std::nullopt;
    }
}

template <class First, class... Rest, class Attempt, class Handle>
std::invoke_result_t<Attempt&> attemptHandling(Attempt& attempt, Handle& handle) {
    try {
        if constexpr (sizeof...(Rest) == 0) {
            return attempt();
        } else {
            return attemptHandling<Rest...>(attempt, handle);
        }
    } catch (const First& error) {
        return handle(static_cast<const ZintrelError&>(error));
    }
}

}  // namespace detail

// What `attempt` returns, or nothing where it fails with one of the errors named. Control flow that
// falls back on a failure names the failures it expects (a fit's, an inversion's), never the base:
// any other error (a store's missing record, a curve the store holds damaged) reaches the caller as
// itself instead of reading as "this way fails, try another".
template <class... Errors, class Attempt>
detail::AttemptResult<Attempt> unlessFails(Attempt&& attempt) {
    static_assert(sizeof...(Errors) > 0, "name the errors the attempt may fail with");
    return detail::attemptCatching<Errors...>(attempt);
}

// What `attempt` returns, or, where it fails with one of the errors named, what `handle` makes of
// that error (given as its common base, for its description): most often a typed error of the
// caller's own that says which step failed, thrown. Any other error passes through.
template <class... Errors, class Attempt, class Handle>
std::invoke_result_t<Attempt&> handlingFailures(Attempt&& attempt, Handle&& handle) {
    static_assert(sizeof...(Errors) > 0, "name the errors the attempt may fail with");
    return detail::attemptHandling<Errors...>(attempt, handle);
}

// Whether `attempt` (which returns nothing) fails with one of the errors named; any other error
// passes through.
template <class... Errors, class Attempt>
bool failsWith(Attempt&& attempt) {
    return !unlessFails<Errors...>([&] {
                attempt();
                return true;
            }).has_value();
}

}  // namespace zintrel
