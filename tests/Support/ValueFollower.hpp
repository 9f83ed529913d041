// A view's stand-in for state that views follow: it reads the value inside withTracking, as a view
// does, and each time it is told of a change it reads the value again, noting it, and follows on.
// A write that does not notify is never seen here, so a writer that skips the notification leaves
// its value out of `told()`. A view's reaction may be handed in too (`heard`), run with each value
// told as it is noted, inside the write that notified. Header only; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ZintrelCore/Concurrency/Observation.hpp"

namespace zintrel::test {

template <class T>
class ValueFollower {
public:
    explicit ValueFollower(std::function<T()> read, std::function<void(const T& value)> heard = nullptr)
        : state_(std::make_shared<State>(State{std::move(read), std::move(heard), {}})) {
        follow(state_, false);
    }

    // The values read after each notification, in order (the first read, on making, is not one).
    const std::vector<T>& told() const { return state_->told; }
    void forget() { state_->told.clear(); }

private:
    struct State {
        std::function<T()> read;
        std::function<void(const T&)> heard;
        std::vector<T> told;
    };
    // Tracking callbacks hold the state weakly: a follower gone hears nothing more.
    static void follow(const std::shared_ptr<State>& state, bool note) {
        T value = withTracking(state->read, [weak = std::weak_ptr<State>(state)] {
            if (const auto alive = weak.lock()) follow(alive, true);
        });
        if (!note) return;
        state->told.push_back(value);
        if (state->heard) state->heard(value);
    }
    std::shared_ptr<State> state_;
};

}  // namespace zintrel::test
