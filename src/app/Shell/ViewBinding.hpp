// Keeps a widget in step with the observable values it shows: `sync` runs now under read tracking,
// and again after any value it read has changed, at most once per turn of the event loop (changes
// in between are coalesced). Nothing runs once the owner or the binding is gone. Main thread only.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace zintrel {

class ViewBinding {
public:
    ViewBinding(QObject* owner, std::function<void()> sync);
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
