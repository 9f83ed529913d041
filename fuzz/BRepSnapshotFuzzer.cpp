// Feeds arbitrary bytes to the reader of cached B-rep snapshots. Whatever reads must be usable by
// every reader of a snapshot without reading out of bounds: look-ups throw DocumentError for what is
// missing, stored geometry evaluates within its lists, a store made from it validates, is searched
// and removes its shapes, and it writes back to bytes that read and write again unchanged (values
// are kept as stored, so nothing may drift).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Support/BRepSnapshotChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    try {
        const BRepSnapshot snapshot = PayloadDecoder().decode<BRepSnapshot>(std::span(data, size));
        snapshotcheck::useAsEveryReaderDoes(snapshot);
        const Bytes again = PayloadEncoder().encode(snapshot);
        if (PayloadEncoder().encode(PayloadDecoder().decode<BRepSnapshot>(again)) != again) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
