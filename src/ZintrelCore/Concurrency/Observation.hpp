// Read tracking for observable state: `withTracking(read, onChange)` runs `read`, records every
// observable property read inside it (directly or through any getter built on them), and calls
// `onChange` once, after the first of those properties next notifies its observers. A view re-runs
// its `read` in `onChange` (usually in a later step) and so always follows what it last showed.
// Used on one thread; tracking on one thread never sees reads made on another.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace zintrel {

namespace observation {

class Registrar;

// One pending withTracking: what to call and where it is registered.
struct Tracking {
    std::function<void()> onChange;
    std::vector<std::weak_ptr<Registrar>> sources;
    bool fired = false;
};

// The trackings that wait for one property's next notification. A property makes its registrar
// on the first tracked read and owns it; trackings refer to it weakly, so a property that goes
// away takes its registrations with it.
class Registrar {
public:
    void add(const std::shared_ptr<Tracking>& tracking) { trackings_.push_back(tracking); }
    void remove(const Tracking* tracking);
    // Calls every waiting tracking once, unregistering each from all its properties first, so a
    // tracking whose `onChange` reads and tracks again waits for the next change.
    void fire();
    bool empty() const { return trackings_.empty(); }

private:
    std::vector<std::shared_ptr<Tracking>> trackings_;
};

// The reads recorded by the innermost running withTracking of this thread, if any.
struct Frame {
    std::vector<std::shared_ptr<Registrar>> reads;
    Frame* outer = nullptr;
};

Frame*& currentFrame();

// Records a read of the property owning `registrar` (made here when missing) in the running
// tracking frame; nothing when no tracking runs.
inline void recordRead(std::shared_ptr<Registrar>& registrar) {
    Frame* frame = currentFrame();
    if (frame == nullptr) return;
    if (!registrar) registrar = std::make_shared<Registrar>();
    for (Frame* f = frame; f != nullptr; f = f->outer) {
        bool seen = false;
        for (const auto& read : f->reads) seen = seen || read == registrar;
        if (!seen) f->reads.push_back(registrar);
    }
}

// Registers `onChange` with every property read in `frame`.
void registerTracking(const Frame& frame, std::function<void()> onChange);

// Installs a frame for the life of the guard.
class FrameScope {
public:
    FrameScope() : frame_{{}, currentFrame()} { currentFrame() = &frame_; }
    ~FrameScope() { currentFrame() = frame_.outer; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
    const Frame& frame() const { return frame_; }

private:
    Frame frame_;
};

}  // namespace observation

// Runs `read` and returns its result; `onChange` runs once, right after the first later
// notification of any observable property that `read` read (reads inside a nested withTracking
// count for both). Nothing is registered when `read` throws, and a `read` that reads no property
// never calls `onChange`.
template <class Read>
decltype(auto) withTracking(Read&& read, std::function<void()> onChange) {
    using Result = std::invoke_result_t<Read&>;
    observation::FrameScope scope;
    if constexpr (std::is_void_v<Result>) {
        read();
        observation::registerTracking(scope.frame(), std::move(onChange));
    } else {
        Result result = read();
        observation::registerTracking(scope.frame(), std::move(onChange));
        return result;
    }
}

}  // namespace zintrel
