// Built-in documents made from constants, which give part evaluation and the assembly editor fixed
// inputs that need no file. Every call makes new random ids (and, for the assembly document, new
// times); nothing is evaluated here.
#pragma once

#include "ZintrelCore/Document/Document.hpp"

namespace zintrel::DOdi {

// "Test Scene": primitive solids and rows of boolean cases, 19 sketch-and-feature pairs.
PartV1_0 testSceneDocument();
// "Simple Bool Test": a cylinder with a smaller one subtracted.
PartV1_0 testSimpleBoolDocument();
// "Boolean Test Scene": the 4 × 5 grid of cells, each a base body and a tool subtracted from it.
PartV1_0 testBooleanSceneDocument();
// One cell of that grid as a part of its own, "Boolean Cell [row,col]". Throws std::out_of_range
// for a row outside 0...3 or a column outside 0...4.
PartV1_0 testBooleanSceneCellDocument(int row, int col);
// "Wheel-Axle Assembly": an axle and a wheel as inline parts, the wheel 15 along x.
DocumentV1_0 wheelAxleAssemblyDocument();

}  // namespace zintrel::DOdi
