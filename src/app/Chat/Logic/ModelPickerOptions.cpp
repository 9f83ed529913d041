/*
 * Builds the contents of both pickers afresh from the model table on each call, so no state is
 * held here. Titles and headers are passed on as views, not copies, so the names behind them must
 * outlive the sections.
 */
#include "app/Chat/Logic/ModelPickerOptions.hpp"

namespace zintrel {

namespace {

ModelPickerRow rowOf(Model model) {
    return {model, model.displayName(), !model.supportsTools(), model.supportsVision()};
}

}  // namespace

std::vector<ModelPickerSection> ModelPickerOptions::sections(bool showProviderSections) {
    std::vector<ModelPickerSection> sections;
    if (!showProviderSections) {
        ModelPickerSection flat;
        for (const Model model : Model::allCases()) flat.rows.push_back(rowOf(model));
        sections.push_back(std::move(flat));
        return sections;
    }
    for (const Model::Provider provider : Model::Provider::allCases()) {
        ModelPickerSection section{provider.displayName(), {}};
        for (const Model model : Model::models(provider)) section.rows.push_back(rowOf(model));
        // A provider without models still gets its section, a header with no rows beneath it.
        sections.push_back(std::move(section));
    }
    return sections;
}

std::vector<CompactModelMenuSection> CompactModelMenu::sections(Model current) {
    std::vector<CompactModelMenuSection> sections;
    for (const Model::Provider provider : Model::Provider::allCases()) {
        CompactModelMenuSection section{provider.displayName(), {}};
        for (const Model model : Model::models(provider)) {
            // The check goes by equality with `current`, so a model that no provider lists leaves
            // the whole menu unchecked.
            section.entries.push_back({model, model.displayName(), model == current});
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace zintrel
