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

TEST_P(Zoo, MakesWhatItsDesignGives) { checkZooPart(GetParam()); }
TEST_P(ZooLongRun, MakesWhatItsDesignGives) { checkZooPart(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Parts, Zoo, ::testing::ValuesIn(ordinarySlice()), partName);
INSTANTIATE_TEST_SUITE_P(Parts, ZooLongRun, ::testing::ValuesIn(allParts()), partName);

}  // namespace
}  // namespace zintrel::zootest
