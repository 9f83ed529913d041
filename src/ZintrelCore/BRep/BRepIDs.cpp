// The printed and serialised forms of B-rep identifiers.
#include "ZintrelCore/BRep/BRepIDs.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

std::string printedBRepID(std::string_view prefix, const UUID& uuid) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    // The first group of the canonical text: the first four bytes, two upper-case digits each.
    constexpr std::size_t printedBytes = 4;
    std::string text(prefix);
    for (std::size_t i = 0; i < printedBytes; ++i) {
        text += hexDigits[uuid.bytes()[i] >> 4];
        text += hexDigits[uuid.bytes()[i] & 0x0F];
    }
    return text;
}

void encodeBRepIDRecord(Encoder& encoder, const UUID& uuid) { encoder.keyed().encode("uuid", uuid); }

UUID decodeBRepIDRecord(const Decoder& decoder) { return decoder.keyed().decode<UUID>("uuid"); }

}  // namespace zintrel
