// The zoo of parts run end to end: a slice in the ordinary run, every part in the long run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ZintrelCore/Zoo/ZooChecks.hpp"
#include "ZintrelCore/Zoo/ZooPart.hpp"

namespace zintrel::zootest {
namespace {

std::vector<ZooPart> ordinarySlice() {
    std::vector<ZooPart> slice;
    for (const ZooPart& part : allParts())
        if (part.inOrdinaryRun) slice.push_back(part);
    return slice;
}

std::string partName(const ::testing::TestParamInfo<ZooPart>& info) { return info.param.name; }

class Zoo : public ::testing::TestWithParam<ZooPart> {};
class ZooLongRun : public ::testing::TestWithParam<ZooPart> {};

// The ordinary run makes the scaled copies of a few parts, the long run those of every part: their
// bodies, and the smaller copy's meshes (few triangles at the application's settings, which are
// lengths of the document); the larger copy's meshes (a hundred times the triangles on its curved
// faces, about ten times its scale-1 meshes' time under the sanitizers) only for the parts of the
// ordinary run, which stand for their kinds.
TEST_P(Zoo, MakesWhatItsDesignGives) {
    const ZooPart& part = GetParam();
    checkZooPart(part, part.scaledInOrdinaryRun ? ScaledCopies::smallerMeshed : ScaledCopies::none);
}
TEST_P(ZooLongRun, MakesWhatItsDesignGives) {
    const ZooPart& part = GetParam();
    checkZooPart(part, part.inOrdinaryRun ? ScaledCopies::meshed : ScaledCopies::smallerMeshed);
}

INSTANTIATE_TEST_SUITE_P(Parts, Zoo, ::testing::ValuesIn(ordinarySlice()), partName);
INSTANTIATE_TEST_SUITE_P(Parts, ZooLongRun, ::testing::ValuesIn(allParts()), partName);

}  // namespace
}  // namespace zintrel::zootest
