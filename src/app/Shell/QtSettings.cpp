#include "app/Shell/QtSettings.hpp"

#include <QSettings>

namespace zintrel {
namespace {

QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

QtSettings::QtSettings() : settings_(std::make_unique<QSettings>("Zintrel", "Zintrel")) {}

QtSettings::QtSettings(const QString& fileName) : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

QtSettings::~QtSettings() = default;

std::optional<bool> QtSettings::boolValue(std::string_view key) const {
    const QVariant value = settings_->value(keyText(key));
    if (!value.isValid()) return std::nullopt;
    // Written by this class as a flag; text read back from the file is "true" or "false".
    const QString text = value.toString();
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::vector<std::string> QtSettings::stringListValue(std::string_view key) const {
    // A list is stored as one; a single text reads back as a list of one. Anything else (a
    // number, a damaged entry) is no list.
    const QVariant value = settings_->value(keyText(key));
    std::vector<std::string> texts;
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QString) return texts;
    for (const QString& text : value.toStringList()) texts.push_back(text.toStdString());
    return texts;
}

void QtSettings::setBool(std::string_view key, bool value) {
    settings_->setValue(keyText(key), value);
    settings_->sync();
}

}  // namespace zintrel
