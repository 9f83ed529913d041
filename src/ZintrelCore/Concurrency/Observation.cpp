/*
 * Ties a tracking to the registrars read in a frame, so that the first of them to fire takes it
 * off the others and runs its onChange once.
 */
#include "ZintrelCore/Concurrency/Observation.hpp"

#include <algorithm>

namespace zintrel::observation {

Frame*& currentFrame() {
    thread_local Frame* frame = nullptr;
    return frame;
}

void Registrar::remove(const Tracking* tracking) {
    std::erase_if(trackings_, [tracking](const std::shared_ptr<Tracking>& entry) { return entry.get() == tracking; });
}

void Registrar::fire() {
    if (trackings_.empty()) return;
    // Taken out first: an onChange may track this property again, which registers anew.
    std::vector<std::shared_ptr<Tracking>> waiting;
    waiting.swap(trackings_);
    for (const auto& tracking : waiting) {
        // An earlier onChange in this loop may have fired this tracking through another registrar,
        // whose remove cannot reach the swapped-out list; the flag prevents a second run.
        if (tracking->fired) continue;
        tracking->fired = true;
        for (const auto& source : tracking->sources) {
            if (const auto registrar = source.lock(); registrar && registrar.get() != this) {
                registrar->remove(tracking.get());
            }
        }
        tracking->sources.clear();
        const std::function<void()> onChange = std::move(tracking->onChange);
        if (onChange) onChange();
    }
}

void registerTracking(const Frame& frame, std::function<void()> onChange) {
    // With nothing read, no registrar could ever fire the tracking, so onChange is dropped.
    if (frame.reads.empty()) return;
    auto tracking = std::make_shared<Tracking>();
    tracking->onChange = std::move(onChange);
    tracking->sources.reserve(frame.reads.size());
    for (const auto& registrar : frame.reads) {
        registrar->add(tracking);
        tracking->sources.push_back(registrar);
    }
}

}  // namespace zintrel::observation
