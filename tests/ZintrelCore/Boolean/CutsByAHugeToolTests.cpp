// Everyday parts trimmed by a tool far larger than themselves, as a user cuts off everything above
// a height with a rectangle drawn a kilometre wide. On the tool's face the cuts the part makes are
// chained into loops by ends lying within a loose distance (0.1 on a face ten units across or more,
// a hundredth of a smaller one): a slot or notch narrower than that has the end of the cut across it within
// that distance of the cut along its other side, and the slot's end was left out of its loop; on a
// plate smaller than that distance, a slot's loop went on into the plate's outline. A tool 1e7
// across was refused for the cut across a slot's end, 1e-3 long in space yet 1e-10 of the tool's
// line in its parameter, which the cutting of curves took for no piece. Each row is made right, or
// refused by a typed error naming a feature smaller than the modelling tolerance where the slot or
// notch is under ten modelling tolerances of the part the tool makes, as wide as the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace hugetool {

constexpr auto decimal = booleantest::decimalText;

std::string sketch(const std::string& name, double z) {
    return "  Sketch(\"" + name + "\", plane: (origin: (0, 0, " + decimal(z) +
           "), normal: (0, 0, 1), xAxis: (1, 0, 0))) {\n";
}
std::string rectangle(double x, double y, double w, double h) {
    return "    Rectangle(center: (" + decimal(x) + ", " + decimal(y) + "), width: " + decimal(w) +
           ", height: " + decimal(h) + ")\n";
}
std::string extrude(const std::string& name, double height, const std::string& operation) {
    return "  }\n  .extrude(\"" + name + "\", height: " + decimal(height) +
           (operation.empty() ? "" : ", operation: ." + operation) + ")\n";
}

enum class Cut { slot, notch };

struct Row {
    Cut cut;
    double plate;  // the plate's scale
    double notch;  // the slot's or notch's width
    double tool;   // the trimming tool's width and length
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << "plate " << r.plate << ", " << (r.cut == Cut::slot ? "slot " : "notch ") << r.notch << ", tool " << r.tool;
}

// The plate [-10, 10] × [-5, 5] × [0, 5] scaled by p, with a slot `notch` wide through it (|x| < 3p,
// |y| < w / 2), or a notch as wide through its end (x > 5p, |y| < w / 2), then everything above
// z = 3p cut off by a square `tool` across. The slot leaves six faces and its four walls, 3/5 of
// (1000 p³ − 30 p² w); the notch, 3/5 of (1000 p³ − 25 p² w).
std::string notchedPlateTrimmed(const Row& r) {
    const double p = r.plate;
    const std::string cut =
        r.cut == Cut::slot ? rectangle(0, 0, 6 * p, r.notch) : rectangle(8 * p, 0, 6 * p, r.notch);
    return "Document(\"Part\") {\n" + sketch("Plate", 0) + rectangle(0, 0, 20 * p, 10 * p) +
           extrude("Plate", 5 * p, "") + sketch("Cut", -0.5 * p) + cut + extrude("Cut", 6 * p, "subtract") +
           sketch("Trim", 3 * p) + rectangle(0, 0, r.tool, r.tool) + extrude("Trim", 10, "subtract") + "}";
}

// The modelling tolerance of a part this many units across: 1e-4 up to 1000 units, in proportion
// to the size beyond (the tool is the largest of the operands).
double modellingToleranceOfPartAcross(double size) {
    return 1e-4 * std::max(1.0, size / 1000);
}

class CutsByAHugeTool : public ::testing::TestWithParam<Row> {};

TEST_P(CutsByAHugeTool, LeaveANotchedPlateWhole) {
    const Row& r = GetParam();
    const std::string text = notchedPlateTrimmed(r);
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    } catch (const DOdi::EvaluationError& error) {
        const std::string message = error.what();
        EXPECT_LT(r.notch, 10 * modellingToleranceOfPartAcross(r.tool)) << "refused: " << message << "\n"
                                                                        << text;
        EXPECT_NE(message.find("than the modelling tolerance"), std::string::npos) << message << "\n" << text;
        return;
    }
    ASSERT_EQ(part.bodies.size(), 1u) << text;
    const double p = r.plate;
    const double volume = (1000 * p * p * p - (r.cut == Cut::slot ? 30 : 25) * p * p * r.notch) * 3 / 5;
    // The top lies on the tool's plane, whose parameters run across the tool: its outline is placed,
    // and its region integrated over that plane, only to the rounding of the tool's width (2.2e-9 at
    // 1e7), which moves the volume by that much times the outline (under 72 p long) times the
    // height (3 p). A slot 1e-3 wide on the plate at 0.01 is 1.5e-9 of volume, thirty times that.
    const double rounding = std::numeric_limits<double>::epsilon() * r.tool * 72 * p * 3 * p;
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], {0, 0, 0}), volume,
                1e-9 * volume + rounding)
        << text;
    if (r.cut == Cut::slot) {
        EXPECT_EQ(part.store->faceCount(), 10) << text;
    }
    solidtest::expectClosedValidSolid(
        *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()}, 1e-6);
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Cut cut : {Cut::slot, Cut::notch})
        for (const double plate : {1.0, 0.01})
            for (const double notch : {1e-3, 1e-2, 0.1})
                for (const double tool : {100.0, 1e4, 1e5, 1e6, 1e7})
                    if (notch <= plate) out.push_back({cut, plate, notch, tool});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Plate, CutsByAHugeTool, ::testing::ValuesIn(rows()));

}  // namespace hugetool
}  // namespace
}  // namespace zintrel
