// The small answers of the hub's document operations: how the Save command proceeds, and which
// feature wizard opens to edit a feature.
#pragma once

namespace zintrel {

// `save`: the document can be written to its own file; `needsSaveAs`: a file must be chosen first.
enum class SaveFlowResult { save, needsSaveAs };

// The feature wizard the window opens, in edit mode, for a feature.
enum class WizardRequest { extrude, revolve };

}  // namespace zintrel
