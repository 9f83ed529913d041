// The stored settings on Qt: QSettings of the organisation and application "Zintrel" (on Linux the
// file Zintrel/Zintrel.conf under $XDG_CONFIG_HOME, else ~/.config), or a settings file of its own.
#pragma once

#include <memory>

#include <QString>

#include "app/Shell/Logic/Settings.hpp"

class QSettings;

namespace zintrel {

class QtSettings final : public Settings {
public:
    QtSettings();
    explicit QtSettings(const QString& fileName);
    ~QtSettings() override;

    std::optional<bool> boolValue(std::string_view key) const override;
    void setBool(std::string_view key, bool value) override;
    std::vector<std::string> stringListValue(std::string_view key) const override;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace zintrel
