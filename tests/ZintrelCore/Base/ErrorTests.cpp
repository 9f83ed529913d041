// Falling back on the errors named: unlessFails and handlingFailures catch the failures a caller
// expects and let every other error reach the caller as itself (a store's missing record read as
// "this fit failed" ends as a refusal far from its cause, or as a wrong shape).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel::errortests {
namespace {

// A failure a caller falls back on, a second one, and one it must not swallow.
class FitFailure : public ZintrelError {
public:
    FitFailure() : ZintrelError("the fit does not settle") {}
};
class InversionFailure : public ZintrelError {
public:
    InversionFailure() : ZintrelError("the point cannot be placed") {}
};
class MissingRecord : public ZintrelError {
public:
    MissingRecord() : ZintrelError("loop 7 is not in the store") {}
};

template <class Error>
int throwing() {
    throw Error();
}

TEST(FallingBackOnNamedErrors, TheNamedFailuresGiveNothingAndEveryOtherPassesThrough) {
    EXPECT_EQ(unlessFails<FitFailure>([] { return 3; }), 3);
    EXPECT_FALSE((unlessFails<FitFailure, InversionFailure>(throwing<FitFailure>)));
    EXPECT_FALSE((unlessFails<FitFailure, InversionFailure>(throwing<InversionFailure>)));
    EXPECT_THROW((unlessFails<FitFailure, InversionFailure>(throwing<MissingRecord>)), MissingRecord);
    EXPECT_THROW(unlessFails<FitFailure>([]() -> int { throw std::logic_error("a broken invariant"); }),
                 std::logic_error);
    EXPECT_TRUE(failsWith<FitFailure>([] { throwing<FitFailure>(); }));
    EXPECT_FALSE(failsWith<FitFailure>([] {}));
    EXPECT_THROW(failsWith<FitFailure>([] { throwing<MissingRecord>(); }), MissingRecord);
}

TEST(FallingBackOnNamedErrors, AHandlerTurnsOnlyTheNamedFailuresIntoTheCallersOwn) {
    const auto convert = [](const ZintrelError& error) -> int {
        throw std::runtime_error(std::string("the step failed: ") + error.what());
    };
    EXPECT_EQ((handlingFailures<FitFailure, InversionFailure>([] { return 5; }, convert)), 5);
    try {
        handlingFailures<FitFailure, InversionFailure>(throwing<InversionFailure>, convert);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "the step failed: the point cannot be placed");
    }
    EXPECT_THROW((handlingFailures<FitFailure, InversionFailure>(throwing<MissingRecord>, convert)), MissingRecord);
    // A handler that answers instead of throwing gives its answer.
    EXPECT_EQ(handlingFailures<FitFailure>(throwing<FitFailure>, [](const ZintrelError&) { return -1; }), -1);
}

}  // namespace
}  // namespace zintrel::errortests
