// A shared flag through which one side asks work on another thread to stop; the work looks at it at
// the points where stopping is safe. Copies share the flag. A child token also reads as cancelled
// once any of its ancestors is, while cancelling the child leaves its ancestors alone: a task
// group cancels its own children that way without touching the caller's work.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

// What work throws when it stops because its token was cancelled.
class CancellationError : public ZintrelError {
public:
    CancellationError() : ZintrelError("The operation was cancelled") {}
};

class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<State>()) {}

    void cancel() const { state_->cancelled.store(true, std::memory_order_release); }
    // This token's flag or that of any ancestor. Costs one atomic load per generation.
    bool isCancelled() const {
        for (const State* state = state_.get(); state != nullptr; state = state->parent.get())
            if (state->cancelled.load(std::memory_order_acquire)) return true;
        return false;
    }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // A new token that reads as cancelled when it or this token (or an ancestor of this) is.
    CancellationToken child() const { return CancellationToken(std::make_shared<State>(state_)); }

private:
    struct State {
        State() = default;
        explicit State(std::shared_ptr<const State> parentState) : parent(std::move(parentState)) {}
        std::atomic<bool> cancelled{false};
        std::shared_ptr<const State> parent;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace zintrel
