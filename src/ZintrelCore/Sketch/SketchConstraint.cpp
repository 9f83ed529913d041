/*
 * Converts a sketch constraint to and from its encoded form: a case name plus a payload holding
 * just the fields that kind uses. Encoding looks the name up by the kind's numeric value, and
 * decoding turns the matched name's position back into a kind, so both directions rest on
 * caseNames and Kind sharing one order. The two switches also have to agree on the keys and field
 * types of each kind; a key changed in one alone breaks the round trip.
 */
#include "ZintrelCore/Sketch/SketchConstraint.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::SketchConstraint;
using Kind = SketchConstraint::Kind;

void Codec<SketchConstraint>::encode(Encoder& encoder, const SketchConstraint& c) {
    // at() checks the range, so a kind value beyond the table throws std::out_of_range instead of
    // reading past its end.
    encodeCase(encoder, SketchConstraint::caseNames.at(static_cast<std::size_t>(c.kind)), [&](KeyedEncoder& payload) {
        switch (c.kind) {
            case Kind::coincident:
                payload.encode("_0", c.point1);
                payload.encode("_1", c.point2);
                return;
            case Kind::horizontal:
            case Kind::vertical:
                payload.encode("segmentIndex", c.segment1);
                return;
            case Kind::distance:
            case Kind::horizontalDistance:
            case Kind::verticalDistance:
                payload.encode("_0", c.geometry1);
                payload.encode("_1", c.geometry2);
                payload.encode("_2", c.value);
                return;
            case Kind::lineLength:
            case Kind::radius:
            case Kind::diameter:
                payload.encode("segmentIndex", c.segment1);
                // The number in the key counts labelled elements too: here the value follows one
                // segment index and is "_1", while in angle it follows two and becomes "_2".
                payload.encode("_1", c.value);
                return;
            case Kind::angle:
                payload.encode("segmentIndex1", c.segment1);
                payload.encode("segmentIndex2", c.segment2);
                payload.encode("_2", c.value);
                return;
            case Kind::parallel:
            case Kind::perpendicular:
            case Kind::tangent:
            case Kind::equalLength:
            case Kind::equalRadius:
                payload.encode("segmentIndex1", c.segment1);
                payload.encode("segmentIndex2", c.segment2);
                return;
            case Kind::pointOnLine:
            case Kind::pointOnCircle:
            case Kind::midpoint:
                payload.encode("_0", c.point1);
                payload.encode("segmentIndex", c.segment1);
                return;
            case Kind::symmetric:
                payload.encode("_0", c.point1);
                payload.encode("_1", c.point2);
                payload.encode("segmentIndex", c.segment1);
                return;
            case Kind::fixed:
                payload.encode("_0", c.point1);
                return;
        }
    });
}

// Keys are read one statement at a time in payload order, so the first missing one is reported.
SketchConstraint Codec<SketchConstraint>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, SketchConstraint::caseNames);
    const KeyedDecoder& p = found.payload;
    // The cast takes the name's position in caseNames as the enumerator's value: "tangent" at
    // position 12 becomes Kind::tangent.
    const auto kind = static_cast<Kind>(found.index);
    switch (kind) {
        case Kind::coincident: {
            // The first point has its own statement because C++ leaves the evaluation order of
            // function arguments unspecified; with both reads inside the call, either could run
            // first.
            const auto a = p.decode<EndpointRef>("_0");
            return SketchConstraint::coincident(a, p.decode<EndpointRef>("_1"));
        }
        case Kind::horizontal:
            return SketchConstraint::horizontal(p.decode<std::int64_t>("segmentIndex"));
        case Kind::vertical:
            return SketchConstraint::vertical(p.decode<std::int64_t>("segmentIndex"));
        case Kind::distance:
        case Kind::horizontalDistance:
        case Kind::verticalDistance: {
            // distance() builds all three kinds here, with an empty second operand and a zero
            // value as placeholders that the statements below overwrite.
            SketchConstraint c = SketchConstraint::distance(p.decode<GeometryRef>("_0"), {}, 0);
            c.kind = kind;
            c.geometry2 = p.decode<GeometryRef>("_1");
            c.value = p.decode<double>("_2");
            return c;
        }
        case Kind::lineLength:
        case Kind::radius:
        case Kind::diameter: {
            SketchConstraint c = SketchConstraint::lineLength(p.decode<std::int64_t>("segmentIndex"), 0);
            c.kind = kind;
            c.value = p.decode<double>("_1");
            return c;
        }
        case Kind::angle:
        case Kind::parallel:
        case Kind::perpendicular:
        case Kind::tangent:
        case Kind::equalLength:
        case Kind::equalRadius: {
            // parallel() leaves value at 0, and of the six kinds sharing this path only angle goes
            // on to read "_2". The other five keep the 0, so they still compare equal to
            // constraints made by their own factories.
            SketchConstraint c = SketchConstraint::parallel(p.decode<std::int64_t>("segmentIndex1"), 0);
            c.kind = kind;
            c.segment2 = p.decode<std::int64_t>("segmentIndex2");
            if (kind == Kind::angle) c.value = p.decode<double>("_2");
            return c;
        }
        case Kind::pointOnLine:
        case Kind::pointOnCircle:
        case Kind::midpoint: {
            SketchConstraint c = SketchConstraint::pointOnLine(p.decode<EndpointRef>("_0"), 0);
            c.kind = kind;
            c.segment1 = p.decode<std::int64_t>("segmentIndex");
            return c;
        }
        case Kind::symmetric: {
            const auto a = p.decode<EndpointRef>("_0");
            const auto b = p.decode<EndpointRef>("_1");
            return SketchConstraint::symmetric(a, b, p.decode<std::int64_t>("segmentIndex"));
        }
        // Leaves the switch for the return below it, so the function ends in a return whatever
        // value kind holds.
        case Kind::fixed:
            break;
    }
    return SketchConstraint::fixed(p.decode<EndpointRef>("_0"));
}

}  // namespace zintrel
