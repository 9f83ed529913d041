// A value whose writes are reported to observers, for state that views follow. Used on one thread
// (the main thread), so it takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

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

    explicit ObservableProperty(T initial = T(), NotifyPolicy policy = NotifyPolicy::onChange)
        : value_(std::move(initial)), policy_(policy) {}
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    const T& get() const { return value_; }
    NotifyPolicy policy() const { return policy_; }

    // Stores the value, then tells the observers as the policy says, in the order they were added.
    // An observer may write the property again or add and remove observers: one added during a
    // notification is first told of the next one, one removed is not told any more.
    void set(T value) {
        if constexpr (requires { value == value_; }) {
            if (policy_ == NotifyPolicy::onChange && value == value_) return;
        }
        value_ = std::move(value);
        notify();
    }
    ObservableProperty& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    ObserverId observe(Observer observer) {
        observers_.push_back({nextId_, std::move(observer)});
        return nextId_++;
    }
    void removeObserver(ObserverId id) {
        std::erase_if(observers_, [id](const Entry& entry) { return entry.id == id; });
    }

private:
    struct Entry {
        ObserverId id;
        Observer observer;
    };

    void notify() {
        const ObserverId end = nextId_;
        // The list may change under an observer, so each step looks its observer up again by id.
        std::vector<ObserverId> ids;
        ids.reserve(observers_.size());
        for (const Entry& entry : observers_) ids.push_back(entry.id);
        for (const ObserverId id : ids) {
            if (id >= end) break;
            for (const Entry& entry : observers_) {
                if (entry.id != id) continue;
                const Observer observer = entry.observer;  // the entry may be removed while it runs
                observer(value_);
                break;
            }
        }
    }

    T value_;
    NotifyPolicy policy_;
    std::vector<Entry> observers_;
    ObserverId nextId_ = 0;
};

}  // namespace zintrel
