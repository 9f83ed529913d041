// Action lists the editor's operations share.
#pragma once

#include "ZintrelGraphics/SketchEditor/SketchEditorTypes.hpp"

namespace zintrel::sketcheditor {

// What every discrete edit answers: take the undo checkpoint, then write the sketch back.
inline EditorAction discreteEdit() {
    return EditorAction::multiple({EditorAction::checkpointReached(), EditorAction::sketchModified()});
}

}  // namespace zintrel::sketcheditor
