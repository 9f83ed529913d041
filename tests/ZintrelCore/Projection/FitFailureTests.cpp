// Which errors send pcurve making another way. The dispatcher falls back from a closed form to the
// sampled fit, and the solid builder turns a pcurve that cannot be made into PointInversionFailed,
// on the failures of a fit only; an error of the store or of a damaged file must reach the caller as
// itself, never as a pcurve that could not be fitted.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Coding/CodingErrors.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Projection/PCurveDispatch.hpp"

namespace zintrel {
namespace {

NURBSCurve2D aPcurve() {
    return NURBSCurve2D::line({0, 0}, {1, 0}, 1e-9);
}

TEST(UnlessFitFails, GivesWhatTheFitMakes) {
    const std::optional<NURBSCurve2D> made = unlessFitFails([] { return aPcurve(); });
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, aPcurve());
}

TEST(UnlessFitFails, EachFailureOfAFitGivesNothing) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"PCurveError", [] { throw PCurveError(PCurveError::InsufficientSamples{}); }},
        {"PointInversionError",
         [] { throw PointInversionError(PointInversionError::ConvergenceFailed{{1, 2, 3}, 50, 0.5}); }},
        {"InterpolationError", [] { throw InterpolationError(InterpolationError::SingularSystem{}); }},
        {"NURBSCurveError", [] { throw NURBSCurveError(NURBSCurveError::InvalidDegree{0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NURBSCurve2D> made = unlessFitFails([&] {
            c.fail();
            return aPcurve();
        });
        EXPECT_FALSE(made.has_value());
    }
}

// A store that lost a record, or a file whose bytes are damaged, is no reason to fit another way:
// a catch of the common error base here would report either as a pcurve that could not be made.
TEST(UnlessFitFails, StoreAndCodingErrorsPassThroughUnchanged) {
    const FaceID missing = FaceID::generate();
    try {
        unlessFitFails([&]() -> NURBSCurve2D { throw DocumentError(DocumentError::FaceNotFound{missing}); });
        ADD_FAILURE() << "the store's error was swallowed";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error, DocumentError(DocumentError::FaceNotFound{missing}));
    }
    try {
        unlessFitFails([]() -> NURBSCurve2D {
            throw DecodingError(DecodingError::Kind::dataCorrupted, {CodingPathElement::stringKey("surfaces")},
                                "Premature end of data");
        });
        ADD_FAILURE() << "the decoder's error was swallowed";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(codingPathText(error.codingPath()), "surfaces");
    }
    // Errors of other modules are no failed fit either.
    EXPECT_THROW(unlessFitFails([]() -> NURBSCurve2D { throw ArcError(ArcError::CoincidentPoints{}); }),
                 ArcError);
}

}  // namespace
}  // namespace zintrel
