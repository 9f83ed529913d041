// The user's stored settings as the document windows see them: a small key-value store (QSettings
// behind it in the application, a map in tests) and the one setting the windows share,
// "autoAcceptMode", as an application-wide observable value: every window reads and writes the same
// value, so a change in one shows in all, and it is stored for the next run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Concurrency/ObservableProperty.hpp"

namespace zintrel {

class Settings {
public:
    virtual ~Settings() = default;
    // The stored flag, none when the key was never stored (or holds no flag).
    virtual std::optional<bool> boolValue(std::string_view key) const = 0;
    virtual void setBool(std::string_view key, bool value) = 0;
    // The stored list of texts; empty when the key was never stored or holds no such list.
    virtual std::vector<std::string> stringListValue(std::string_view key) const = 0;
};

// Whether the assistant's changes apply without approval. Main thread only.
class AutoAcceptSetting {
public:
    static constexpr std::string_view key = "autoAcceptMode";

    // Reads the stored value once: true when it was never stored.
    explicit AutoAcceptSetting(std::shared_ptr<Settings> settings);

    // Tracked like any observable value.
    bool value() const { return value_.get(); }
    // Stores the value (and tells every window) when it differs.
    void setValue(bool value);

private:
    std::shared_ptr<Settings> settings_;
    ObservableProperty<bool> value_;
};

}  // namespace zintrel
