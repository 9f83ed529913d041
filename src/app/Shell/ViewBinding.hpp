// Keeps a widget in step with the observable values it shows: `sync` runs now under read tracking,
// and again after any value it read has changed: at most once per turn of the event loop (changes
// in between are coalesced), or at once, inside the write. Nothing runs once the owner or the
// binding is gone. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace zintrel {

class ViewBinding {
public:
    // When `sync` runs again after a change. A task panel shows what a click or a key did before
    // the event returns, so whatever reads the panel next finds it current: it follows at once.
    // `sync` then runs once for every notifying write, and must not write what it reads.
    enum class Timing : std::uint8_t { nextTurn, atOnce };

    ViewBinding(QObject* owner, std::function<void()> sync, Timing timing = Timing::nextTurn);
    ~ViewBinding();
    ViewBinding(const ViewBinding&) = delete;
    ViewBinding& operator=(const ViewBinding&) = delete;

    // Runs `sync` at once (tracking again); a re-run already asked for still comes.
    void syncNow();
    // How often `sync` has run.
    int syncCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zintrel
