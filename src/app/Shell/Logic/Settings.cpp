/*
 * Loads the flag once, then stores each change before publishing it.
 */
#include "app/Shell/Logic/Settings.hpp"

namespace zintrel {

// settings_ must stay declared before value_, whose initializer reads through it.
AutoAcceptSetting::AutoAcceptSetting(std::shared_ptr<Settings> settings)
    : settings_(std::move(settings)), value_(settings_->boolValue(key).value_or(true)) {}

void AutoAcceptSetting::setValue(bool value) {
    if (value == value_.untracked()) return;
    settings_->setBool(key, value);
    value_.set(value);
}

}  // namespace zintrel
