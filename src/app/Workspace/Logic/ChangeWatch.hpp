// Calls a handler with each new value of something observable, never with the value it had when the
// watch began: `read` runs under read tracking, and after any value it read has changed it runs
// again; when its answer differs from the one before, `changed` gets the new answer. Synchronous:
// the handler runs inside the write that changed the value. The watch ends once `owner` is gone.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ZintrelCore/Concurrency/Observation.hpp"

namespace zintrel {

template <class T>
void watchChanges(std::weak_ptr<const void> owner, std::function<T()> read, std::function<void(const T& value)> changed) {
    struct Watch : std::enable_shared_from_this<Watch> {
        std::weak_ptr<const void> owner;
        std::function<T()> read;
        std::function<void(const T&)> changed;
        T last{};

        // Reads (and tracks) the value again; what it was before.
        T arm() {
            T previous = last;
            withTracking([this] { last = read(); },
                         [self = this->shared_from_this()] {
                             if (self->owner.expired()) return;
                             const T before = self->arm();
                             if (!(self->last == before)) self->changed(self->last);
                         });
            return previous;
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->owner = std::move(owner);
    watch->read = std::move(read);
    watch->changed = std::move(changed);
    watch->arm();
}

}  // namespace zintrel
