// A two-way binding between a task panel and a value its host owns: the panel reads the value and
// writes it back, as it closes itself by writing false into its flag. Hosts bind the fields of
// their window state; tests and hosts without a field of their own bind a value the binding keeps.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"

namespace zintrel {

template <class T>
struct WizardBinding {
    std::function<T()> get;
    std::function<void(T)> set;

    // The property, which must outlive every copy of the binding; reads are tracked.
    static WizardBinding to(ObservableProperty<T>& property) {
        return {[&property] { return property.get(); }, [&property](T value) { property.set(std::move(value)); }};
    }
    // A value of the binding's own, shared by its copies.
    static WizardBinding holding(T initial) {
        auto value = std::make_shared<T>(std::move(initial));
        return {[value] { return *value; }, [value](T next) { *value = std::move(next); }};
    }
};

// Hands `changed` each value the binding's source is given from now on (the value it holds now does
// not count), a value written twice in a row included, while `owner` lives. Only a source that is
// observable (a binding made with `to`) is followed. Main thread only.
template <class T, class Owner>
void watchBinding(const WizardBinding<T>& binding, std::weak_ptr<Owner> owner, std::function<void(Owner& owner, T value)> changed) {
    withTracking([&binding] { binding.get(); }, [binding, owner, changed] {
        const std::shared_ptr<Owner> alive = owner.lock();
        if (!alive) return;
        changed(*alive, binding.get());
        watchBinding(binding, owner, changed);
    });
}

}  // namespace zintrel
