/*
 * Builds version-1 payloads by hand and checks how migrateV1 turns them into the current document
 * model. The small tree type lets a case spell out any stored layout, including ones the current
 * model could not write: record, list and value nest freely, and encoding starts only when the
 * finished tree reaches the encoder through its Codec. The tests then look at defaults for missing
 * fields, the bare and full forms of an entry, nested sub-assemblies and the errors for unreadable
 * input.
 */
#include "FilesTestSupport.hpp"
#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Files/V1Schema.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel {
namespace v1test {

// A test-only writer of version-1 payloads: any tree of records, lists and current-model values,
// so that each case states the stored layout it exercises.
struct Tree {
    // Holds the work of encoding rather than encoded bytes; nothing is written until
    // Codec<Tree>::encode calls it, so a tree can be copied and used more than once.
    std::function<void(Encoder&)> write;
};

template <class T>
Tree value(T stored) {
    // The value is moved into the closure, so the tree owns it and does not depend on the caller's
    // object still being alive.
    return {[stored = std::move(stored)](Encoder& encoder) { Codec<T>::encode(encoder, stored); }};
}

// Keys are written in the order given and are not checked for duplicates. Each child goes back
// through Codec<Tree>, which is how nesting to any depth works.
inline Tree record(std::vector<std::pair<std::string, Tree>> entries) {
    return {[entries = std::move(entries)](Encoder& encoder) {
        KeyedEncoder keyed = encoder.keyed();
        for (const auto& [key, tree] : entries) keyed.encode(key, tree);
    }};
}

inline Tree list(std::vector<Tree> items) {
    return {[items = std::move(items)](Encoder& encoder) {
        UnkeyedEncoder unkeyed = encoder.unkeyed();
        for (const auto& item : items) unkeyed.encode(item);
    }};
}

// {case: {"_0": payload}}
inline Tree oneOf(const std::string& caseName, Tree payload) {
    return record({{caseName, record({{"_0", std::move(payload)}})}});
}

}  // namespace v1test

// Lets the encoders take a Tree like any other value. Decoding has no meaning for a closure, so
// that side throws if it is ever called.
template <>
struct Codec<v1test::Tree> {
    static void encode(Encoder& encoder, const v1test::Tree& tree) { tree.write(encoder); }
    static v1test::Tree decode(const Decoder&) { throw std::logic_error("write only"); }
};

namespace v1schematests {
namespace {

using namespace v1test;

const DOdi::DocumentMetadata metadata = DOdi::newDocumentMetadata("Old", Date(600000000.5));

Bytes v1Payload(const Tree& content) {
    return PayloadEncoder().encode(record({{"metadata", value(metadata)}, {"content", content}}));
}

// Also checks the metadata on each assembly migration. If the migrated content is not an assembly,
// std::get throws and the test fails.
DOdi::Assembly migratedAssembly(const Tree& assembly) {
    const DOdi::DocumentV1_0 document = migrateV1(v1Payload(oneOf("assembly", assembly)));
    EXPECT_EQ(document.metadata, metadata);
    return std::get<DOdi::Assembly>(document.content);
}

const DOdi::EntryTransform placed{{1, 2, 3}, {0, 0, 0.6, 0.8}};
// One id serves as entry id, as the id inside links and as the id of the part instance, so a test
// can tell a kept id from a newly made one.
const UUID entryId = UUID::random();

// The stored form has a single "linked" case for parts and assemblies alike, so the path is all
// the migration has to tell them apart.
Tree linkTo(const std::string& path) { return oneOf("linked", value(DOdi::FileReference{path, entryId, "L"})); }

// The full form wraps the kind in a record with an id and a transform, while the bare form is the
// kind's record alone. Passing nullopt leaves the transform key out.
Tree fullEntry(Tree kind, std::optional<Tree> transform = value(placed)) {
    std::vector<std::pair<std::string, Tree>> entries = {{"id", value(entryId)}, {"kind", std::move(kind)}};
    if (transform) entries.emplace_back("transform", std::move(*transform));
    return record(std::move(entries));
}

TEST(MigrateV1Test, PartsAndDrawingsPassThroughAndAFileLoadsAsMigrated) {
    const DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    const DOdi::DocumentV1_0 migrated = migrateV1(v1Payload(oneOf("part", value(part))));
    EXPECT_EQ(migrated, (DOdi::DocumentV1_0{metadata, part}));
    // An unknown extra key beside the case key is ignored.
    const Tree withExtra = record({{"part", record({{"_0", value(part)}})}, {"future", value(std::string("x"))}});
    EXPECT_EQ(migrateV1(v1Payload(withExtra)).content, DOdi::DocumentContent(part));
    EXPECT_EQ(migrateV1(v1Payload(oneOf("drawing", value(DOdi::Drawing{})))).content,
              DOdi::DocumentContent(DOdi::Drawing{}));

    const Bytes payload = v1Payload(oneOf("part", value(part)));
    // The checksum covers the payload only, so it is computed before the header is written, and
    // the payload is then appended behind the header. Version 1.0 in the header is what leads
    // loadBytes to the migration.
    Bytes file = FileHeader{{1, 0}, DocumentType::part, CRC32::compute(payload)}.write();
    file.insert(file.end(), payload.begin(), payload.end());
    const auto loaded = FileIOActor::loadBytes(file);
    EXPECT_TRUE(loaded.migrationNeeded);
    EXPECT_EQ(loaded.sourceVersion, (FormatVersion{1, 0}));
    EXPECT_EQ(loaded.document, migrated);
}

TEST(MigrateV1Test, AssemblyDefaultsEntryFormsAndLinkKinds) {
    const DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    const DOdi::Assembly assembly = migratedAssembly(record({{"entries", list({
        oneOf("inlinePart", value(part)),                         // bare
        fullEntry(oneOf("inlinePart", value(part))),              // full
        fullEntry(oneOf("inlinePart", value(part)), value(std::string("not a transform"))),
        fullEntry(linkTo("sub/frame.zassembly")),
        fullEntry(linkTo("wheel.zpart")),
        fullEntry(linkTo("SUB/FRAME.ZASSEMBLY")),
        fullEntry(linkTo("frame")),
        fullEntry(record({{"partInstance", record({{"partId", value(entryId)}})}})),
    })}}));
    // The stored record has only "entries"; name, shared parts and mates all come from defaults.
    EXPECT_EQ(assembly.name, "Sub-Assembly");
    EXPECT_TRUE(assembly.sharedParts.empty());
    EXPECT_TRUE(assembly.mates.empty());
    ASSERT_EQ(assembly.entries.size(), 8u);
    // A bare entry stores no id or transform, so it gets a new id and the identity transform.
    EXPECT_NE(assembly.entries[0].id(), entryId);
    EXPECT_EQ(assembly.entries[0].transform, DOdi::EntryTransform::identity);
    EXPECT_EQ(assembly.entries[0].kind, DOdi::AssemblyEntryKind(DOdi::InlinePart{part}));
    EXPECT_EQ(assembly.entries[1].id(), entryId);
    EXPECT_EQ(assembly.entries[1].transform, placed);
    // The transform stored here is a string. The entry still counts as a full one and keeps its
    // id; only the unreadable transform falls back to identity.
    EXPECT_EQ(assembly.entries[2].id(), entryId);
    EXPECT_EQ(assembly.entries[2].transform, DOdi::EntryTransform::identity);
    // Only the exact ending ".zassembly" makes an assembly link. The same ending in capitals and a
    // path with no ending both become part links.
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalAssembly>(assembly.entries[3].kind));
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalPart>(assembly.entries[4].kind));
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalPart>(assembly.entries[5].kind));
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalPart>(assembly.entries[6].kind));
    EXPECT_EQ(std::get<DOdi::ExternalAssembly>(assembly.entries[3].kind).reference,
              (DOdi::FileReference{"sub/frame.zassembly", entryId, "L"}));
    EXPECT_EQ(assembly.entries[7].kind, DOdi::AssemblyEntryKind(DOdi::PartInstance{entryId, std::nullopt}));
}

TEST(MigrateV1Test, NestedSubAssembliesAreConvertedAtEveryLevel) {
    // The inner link is a bare entry inside a full entry inside a bare one, so both forms are met
    // on the way down.
    Tree innermost = record({{"entries", list({linkTo("deep.zassembly")})}});
    Tree middle = record({{"name", value(std::string("Middle"))},
                          {"entries", list({fullEntry(oneOf("inlineAssembly", std::move(innermost)))})}});
    const UUID outerId = UUID::random();
    const DOdi::Assembly outer = migratedAssembly(
        record({{"id", value(outerId)}, {"entries", list({oneOf("inlineAssembly", std::move(middle))})}}));
    EXPECT_EQ(outer.id, outerId);
    const DOdi::Assembly* mid = outer.entries.at(0).subAssembly();
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->name, "Middle");
    const DOdi::Assembly* inner = mid->entries.at(0).subAssembly();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->name, "Sub-Assembly");
    // Neither the middle nor the innermost record stores an id, so each must receive one of its
    // own.
    EXPECT_NE(inner->id, mid->id);
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalAssembly>(inner->entries.at(0).kind));
}

TEST(MigrateV1Test, UnreadablePayloadsFailWithTheDecodersError) {
    const DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    const std::string oneKey = "Invalid number of keys found, expected one.";
    // The checks below pick cases 0 and 2 by index, so a new case belongs at the end of the list.
    const std::vector<std::pair<std::string, Tree>> cases = {
        {"two content cases", record({{"part", record({{"_0", value(part)}})},
                                      {"assembly", record({{"_0", record({{"entries", list({})}})}})}})},
        {"assembly without entries", oneOf("assembly", record({{"name", value(std::string("A"))}}))},
        {"entry without id", oneOf("assembly", record({{"entries", list({record({
                                                  {"kind", oneOf("inlinePart", value(part))},
                                                  {"transform", value(placed)}})})}}))},
        {"unreadable kind", oneOf("assembly", record({{"entries", list({fullEntry(value(std::string("?")))})}}))},
        {"bad shared parts", oneOf("assembly", record({{"entries", list({})}, {"sharedParts", value(7.0)}}))},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(migrateV1(v1Payload(content)), DecodingError);
    }
    // The loop above has already shown that this payload throws, so here only the message is
    // compared.
    try {
        migrateV1(v1Payload(cases[0].second));
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.message(), oneKey);
    }
    try {
        // Without an id the record is not a full entry and is read as a bare kind instead. That
        // form allows one key, but "kind" and "transform" are two, hence the same message as for
        // two content cases.
        migrateV1(v1Payload(cases[2].second));
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.message(), oneKey);
    }
    // The payload has content but no metadata, which must fail as well instead of being filled
    // with a default.
    EXPECT_THROW(migrateV1(PayloadEncoder().encode(record({{"content", oneOf("drawing", record({}))}}))),
                 DecodingError);
}

}  // namespace
}  // namespace v1schematests
}  // namespace zintrel
