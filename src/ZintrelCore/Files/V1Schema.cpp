// The version-1 records are read straight into the current model: each reader below decodes one
// version-1 record (document, content, assembly, entry, entry kind) and converts it on the way, so
// no second tree of the older shape is built.
#include "ZintrelCore/Files/V1Schema.hpp"

#include <array>
#include <string_view>

#include "ZintrelCore/Coding/NestingDepth.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"

namespace zintrel {

namespace {

constexpr std::array<std::string_view, 3> contentCaseNames = {"part", "assembly", "drawing"};
constexpr std::array<std::string_view, 4> entryKindCaseNames = {"inlinePart", "inlineAssembly", "linked",
                                                                "partInstance"};

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

DOdi::Assembly readAssembly(const Decoder& decoder);

DOdi::AssemblyEntryKind readEntryKind(const Decoder& decoder) {
    const DecodedCase decoded = decodeCase(decoder, entryKindCaseNames);
    const KeyedDecoder& payload = decoded.payload;
    switch (decoded.index) {
        case 0:
            return DOdi::InlinePart{payload.decode<DOdi::PartV1_0>("_0")};
        case 1:
            return DOdi::InlineAssembly{DOdi::AssemblyBox(readAssembly(payload.decoder("_0")))};
        case 2: {
            auto reference = payload.decode<DOdi::FileReference>("_0");
            if (endsWith(reference.relativePath, ".zassembly")) return DOdi::ExternalAssembly{std::move(reference)};
            return DOdi::ExternalPart{std::move(reference)};
        }
        default: {
            auto partId = payload.decode<UUID>("partId");
            return DOdi::PartInstance{partId, payload.decodeIfPresent<std::string>("displayName")};
        }
    }
}

DOdi::AssemblyEntry readEntry(const Decoder& decoder) {
    std::optional<DOdi::AssemblyEntry> full;
    try {
        const KeyedDecoder record = decoder.keyed();
        auto id = record.decode<UUID>("id");
        full.emplace(id, readEntryKind(record.decoder("kind")), DOdi::EntryTransform::identity);
        try {
            if (auto transform = record.decodeIfPresent<DOdi::EntryTransform>("transform"))
                full->transform = *transform;
        } catch (const DecodingError& error) {
            if (isNestingTooDeep(error)) throw;
            // An unreadable placement puts the component at the origin rather than losing it.
        }
    } catch (const DecodingError& error) {
        if (isNestingTooDeep(error)) throw;
        // The bare form: the value is the kind itself. This reading looks at the case keys of the
        // same value, never at "kind" again.
        return {UUID::random(), readEntryKind(decoder), DOdi::EntryTransform::identity};
    }
    return std::move(*full);
}

DOdi::Assembly readAssembly(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decodeIfPresent<UUID>("id");
    auto name = record.decodeIfPresent<std::string>("name");
    std::vector<DOdi::AssemblyEntry> entries;
    UnkeyedDecoder list = record.decoder("entries").unkeyed();
    while (!list.isAtEnd()) entries.push_back(readEntry(list.next()));
    auto sharedParts = record.decodeIfPresent<std::map<UUID, DOdi::PartV1_0>>("sharedParts");
    auto mates = record.decodeIfPresent<std::vector<DOdi::AssemblyMate>>("mates");
    return {id ? *id : UUID::random(), name ? std::move(*name) : std::string("Sub-Assembly"), std::move(entries),
            sharedParts ? std::move(*sharedParts) : std::map<UUID, DOdi::PartV1_0>{},
            mates ? std::move(*mates) : std::vector<DOdi::AssemblyMate>{}};
}

DOdi::DocumentContent readContent(const Decoder& decoder) {
    const DecodedCase decoded = decodeCase(decoder, contentCaseNames);
    switch (decoded.index) {
        case 0: return decoded.payload.decode<DOdi::PartV1_0>("_0");
        case 1: return readAssembly(decoded.payload.decoder("_0"));
        default: return decoded.payload.decode<DOdi::Drawing>("_0");
    }
}

}  // namespace

DOdi::DocumentV1_0 migrateV1(std::span<const std::uint8_t> payload) {
    const KeyedDecoder record = PayloadDecoder::rootDecoder(payload).keyed();
    auto metadata = record.decode<DOdi::DocumentMetadata>("metadata");
    return {std::move(metadata), readContent(record.decoder("content"))};
}

}  // namespace zintrel
