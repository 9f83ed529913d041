// What the chat module's two model pickers offer, without Qt: the rows of `ModelPicker` (grouped
// under their providers or as one flat list of the whole table) with the two symbols a row may
// carry, and the entries of `CompactModelPicker`'s menu with the one check mark on the current
// model and its label. Both read the model table and nothing else: every model is offered, those
// without tool support included.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelChat/Model.hpp"

namespace zintrel {

// The two-way binding a picker writes the chosen model through; the picker keeps no state of its
// own, so `get` decides what shows as chosen.
struct ModelBinding {
    std::function<Model()> get;
    std::function<void(Model)> set;
};

// The symbols of the pickers, by the names of the symbol set the views draw from.
struct ModelPickerSymbols {
    static constexpr std::string_view lacksTools = "wrench.slash";
    static constexpr std::string_view seesImages = "eye";
    static constexpr std::string_view checkmark = "checkmark";
    static constexpr std::string_view chevronDown = "chevron.down";
};

struct ModelPickerRow {
    Model model;
    std::string_view title;  // the display name
    bool lacksTools;         // shows "wrench.slash"
    bool seesImages;         // shows "eye"
};

struct ModelPickerSection {
    // The provider's display name; none in the flat list.
    std::optional<std::string_view> header;
    std::vector<ModelPickerRow> rows;
};

// How `ModelPicker` presents its options; the options are the same in every style.
enum class ModelPickerStyle { automatic, menu, segmented };

struct ModelPickerOptions {
    static constexpr std::string_view title = "Model";

    // With sections: one per provider in table order, each with its models in table order.
    // Without: one section without a header holding the whole table.
    static std::vector<ModelPickerSection> sections(bool showProviderSections);
};

struct CompactModelMenuEntry {
    Model model;
    std::string_view title;
    bool checked;  // this entry is the current model
};

struct CompactModelMenuSection {
    std::string_view header;
    std::vector<CompactModelMenuEntry> entries;
};

struct CompactModelMenu {
    // Per provider a section of its models; the current model's entry carries the check mark.
    static std::vector<CompactModelMenuSection> sections(Model current);
    // The label: the current model's display name (beside it, the chevron).
    static std::string_view label(Model current) { return current.displayName(); }
};

}  // namespace zintrel
