// The application's auxiliary windows: "About Zintrel" (a panel above the document windows, not
// resizable, its buttons opening the test windows) and the "NURBS Maker Test" and "NURBS Surface
// Test" windows (resizable, 800 × 600 to begin with).
#pragma once

#include "app/Shell/Logic/AppDelegate.hpp"

namespace zintrel {

AuxiliaryWindowMakers auxiliaryWindowMakers();

}  // namespace zintrel
