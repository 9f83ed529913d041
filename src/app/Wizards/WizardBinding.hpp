// A two-way binding between a task panel and a value its host owns: the panel reads the value and
// writes it back, as it closes itself by writing false into its flag. Hosts bind the fields of
// their window state; tests and hosts without a field of their own bind a value the binding keeps.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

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

}  // namespace zintrel
