// A value whose writes are reported, for state that views follow. Used on one thread (the main
// thread), so it takes no lock.
//
// The rule: reading through `get` registers the read with a running withTracking. A write notifies
// (observers hear before and after it, trackings fire after it) when its policy says so: for
// onChange only when the new value differs from the old (by ==; a type without == always
// notifies), for onEveryWrite on every write (references, callbacks, maps, whose equality means
// nothing to a reader). An in-place `modify` always notifies. The change observer, the owner's hook,
// runs after every write and every `modify`, whether or not anyone was notified.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ZintrelCore/Concurrency/Observation.hpp"

namespace zintrel {

enum class NotifyPolicy : std::uint8_t {
    onChange,     // observers hear of a write only when the new value differs from the old
    onEveryWrite  // observers hear of every write, equal or not
};

template <class T>
class ObservableProperty {
public:
    using Observer = std::function<void(const T&)>;
    using ObserverId = std::uint64_t;
    using ChangeObserver = std::function<void()>;

    explicit ObservableProperty(T initial = T(), NotifyPolicy policy = NotifyPolicy::onChange,
                                ChangeObserver changeObserver = {})
        : value_(std::move(initial)), policy_(policy), changeObserver_(std::move(changeObserver)) {}
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    // The value; the read is recorded by a running withTracking.
    const T& get() const {
        observation::recordRead(registrar_);
        return value_;
    }
    // The value without recording the read, for the owner's bookkeeping.
    const T& untracked() const { return value_; }
    NotifyPolicy policy() const { return policy_; }

    // Stores the value; tells the observers as the policy says, then runs the change observer.
    // Observers may write the property again or add and remove observers: one added during a
    // notification is first told of the next one, one removed is not told any more.
    void set(T value) {
        bool notifies = true;
        if constexpr (requires { value == value_; }) {
            notifies = policy_ == NotifyPolicy::onEveryWrite || !(value == value_);
        }
        if (!notifies) {
            value_ = std::move(value);  // equal, but not necessarily identical (shared storage)
            runChangeObserver();
            return;
        }
        notify(Phase::before);
        value_ = std::move(value);
        notify(Phase::after);
        runChangeObserver();
    }
    ObservableProperty& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Changes the value in place; always notifies, before and after, then runs the change observer.
    template <class Change>
    void modify(Change&& change) {
        notify(Phase::before);
        std::forward<Change>(change)(value_);
        notify(Phase::after);
        runChangeObserver();
    }

    // Hears every notified write after the value is stored, with the new value.
    ObserverId observe(Observer observer) { return add(Phase::after, std::move(observer)); }
    // Hears every notified write before it happens, with the value still stored.
    ObserverId observeWillChange(Observer observer) { return add(Phase::before, std::move(observer)); }
    void removeObserver(ObserverId id) {
        std::erase_if(observers_, [id](const std::shared_ptr<Entry>& entry) {
            if (entry->id != id) return false;
            entry->removed = true;
            return true;
        });
    }

    // Replaces the owner's hook run after every write and modification.
    void setChangeObserver(ChangeObserver changeObserver) { changeObserver_ = std::move(changeObserver); }

private:
    enum class Phase : std::uint8_t { before, after };
    struct Entry {
        ObserverId id;
        Phase phase;
        Observer observer;
        bool removed = false;
    };

    ObserverId add(Phase phase, Observer observer) {
        observers_.push_back(std::make_shared<Entry>(Entry{nextId_, phase, std::move(observer)}));
        return nextId_++;
    }

    void notify(Phase phase) {
        if (!observers_.empty()) {
            // The list may change under an observer: run a copy, skipping entries removed meanwhile.
            const std::vector<std::shared_ptr<Entry>> snapshot = observers_;
            for (const auto& entry : snapshot) {
                if (entry->phase == phase && !entry->removed) entry->observer(value_);
            }
        }
        if (phase == Phase::after && registrar_) {
            // Kept alive here: a tracking's onChange may drop the last other reference.
            const std::shared_ptr<observation::Registrar> registrar = registrar_;
            registrar->fire();
        }
    }

    void runChangeObserver() {
        if (changeObserver_) {
            const ChangeObserver observer = changeObserver_;  // it may replace itself while it runs
            observer();
        }
    }

    T value_;
    NotifyPolicy policy_;
    ChangeObserver changeObserver_;
    std::vector<std::shared_ptr<Entry>> observers_;
    ObserverId nextId_ = 0;
    mutable std::shared_ptr<observation::Registrar> registrar_;
};

}  // namespace zintrel
