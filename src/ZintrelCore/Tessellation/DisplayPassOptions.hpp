// The tessellation settings of a display's pass, in one place: the window's part evaluation
// tessellates each pass with them, and the face overlay samples a face's edges with the standard
// pass's, so that its rim lies on the drawn one.
#pragma once

#include "ZintrelCore/Document/DisplayPasses.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel {

// The UV debug layout (size 2, four faces a row) for every pass while the UV preview is on, else
// the pass's preset (high uses the high-quality one).
inline Triangulation::Options displayPassOptions(TriangulationQuality quality, bool uvPreview) {
    if (uvPreview) return Triangulation::Options::uvDebug(2, 4);
    switch (quality) {
        case TriangulationQuality::preview: return Triangulation::Options::preview();
        case TriangulationQuality::semiPreview: return Triangulation::Options::semiPreview();
        case TriangulationQuality::standard: return Triangulation::Options::defaultOptions();
        case TriangulationQuality::high: return Triangulation::Options::highQuality();
    }
    return Triangulation::Options::defaultOptions();
}

}  // namespace zintrel
