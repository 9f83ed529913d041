// Part look-ups, the per-part cache and the feature hash, with their stored forms.
#include "ZintrelCore/Document/Part.hpp"

#include <algorithm>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Coding/NestingDepth.hpp"

namespace zintrel::DOdi {

// Finds features and sketches by id, keeps resolved profiles and evaluated geometry beside them,
// and stores all of it as keyed records. Whether cached geometry still fits rests on a hash:
// computeFeatureHash turns the features into JSON and runs fnv1a64 over the text, storeGeometry
// keeps that hash next to the geometry, and holdsGeometryFor compares it with a newer one. Chosen
// profiles are not part of the hash, so a change to them alone does not show in it.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The product wraps modulo 2^64, as unsigned arithmetic defines. For no bytes the start value
    // is returned unchanged.
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return h;
}

void DocCache::setProfile(const UUID& featureId, std::vector<Profile> boundaries, std::vector<Profile> holes) {
    // The false clears a stale mark left on an earlier entry, since the whole entry is replaced.
    featureProfiles.insert_or_assign(featureId, CachedFeatureProfile{std::move(boundaries), std::move(holes), false});
}

// The pointer leads into the map: it stays valid while other entries come and go, but not once its
// own entry is erased.
const DocCache::CachedFeatureProfile* DocCache::profile(const UUID& featureId) const {
    const auto found = featureProfiles.find(featureId);
    return found == featureProfiles.end() ? nullptr : &found->second;
}

bool DocCache::holdsGeometryFor(const std::optional<FeatureHash>& hash) const {
    // Comparing the optionals directly would let two absent hashes count as equal.
    if (!hash || !featureHash) return false;
    // Both ranges are given with their ends, so a stored hash of another length than 8 bytes
    // compares unequal instead of being read past its end.
    return std::equal(hash->begin(), hash->end(), featureHash->begin(), featureHash->end());
}

void DocCache::storeGeometry(std::shared_ptr<const BRepSnapshot> brep, std::shared_ptr<const Mesh> mesh,
                             const std::optional<FeatureHash>& hash) {
    cachedBRep = std::move(brep);
    cachedMesh = std::move(mesh);
    // The hash changes together with the geometry; keeping the old one would vouch for geometry it
    // was not made from.
    if (hash)
        featureHash = Bytes(hash->begin(), hash->end());
    else
        featureHash.reset();
}

const Sketch* PartV1_0::sketch(const UUID& id) const {
    for (const Feature& feature : features)
        if (const Sketch* sketch = feature.sketch(); sketch && sketch->id() == id) return sketch;
    return nullptr;
}

// The pointer leads into the features vector, so adding or removing features can leave it
// dangling.
const Feature* PartV1_0::feature(const UUID& id) const {
    const auto found = std::find_if(features.begin(), features.end(), [&id](const Feature& f) { return f.id() == id; });
    return found == features.end() ? nullptr : &*found;
}

Feature* PartV1_0::feature(const UUID& id) {
    // The search runs on a const view of this part; the outer cast only takes off the const added
    // here, as the part itself is not const.
    return const_cast<Feature*>(static_cast<const PartV1_0&>(*this).feature(id));
}

std::optional<std::size_t> PartV1_0::featureIndex(const UUID& id) const {
    const Feature* found = feature(id);
    if (found == nullptr) return std::nullopt;
    // The distance from the start of the vector's contiguous storage is the index: the third
    // feature gives 2.
    return static_cast<std::size_t>(found - features.data());
}

std::optional<FeatureHash> PartV1_0::computeFeatureHash() const {
    std::string json;
    try {
        JSONEncoder encoder;
        // Sorted keys keep the text, and with it the hash, from depending on the order in which
        // keys are written.
        encoder.options.sortedKeys = true;
        json = encoder.encode(features);
    } catch (const EncodingError&) {
        return std::nullopt;
    }
    const std::uint64_t h =
        fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    FeatureHash bytes{};
    // Shifting makes the byte order the same on every machine: 0x0102030405060708 becomes 08 07 06
    // 05 04 03 02 01.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(h >> (8 * i));
    return bytes;
}

}  // namespace zintrel::DOdi

namespace zintrel {

void Codec<DOdi::PartProperties>::encode(Encoder& encoder, const DOdi::PartProperties& properties) {
    KeyedEncoder record = encoder.keyed();
    record.encode("materialId", properties.materialId);
    record.encodeIfPresent("materialTint", properties.materialTint);
}

DOdi::PartProperties Codec<DOdi::PartProperties>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto materialId = record.decode<std::string>("materialId");
    return {std::move(materialId), record.decodeIfPresent<Vec4f>("materialTint")};
}

void Codec<DOdi::DocCache::CachedFeatureProfile>::encode(Encoder& encoder,
                                                         const DOdi::DocCache::CachedFeatureProfile& entry) {
    KeyedEncoder record = encoder.keyed();
    record.encode("boundaryProfiles", entry.boundaryProfiles);
    record.encode("holeProfiles", entry.holeProfiles);
    record.encode("isStale", entry.isStale);
}

DOdi::DocCache::CachedFeatureProfile Codec<DOdi::DocCache::CachedFeatureProfile>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    DOdi::DocCache::CachedFeatureProfile entry;
    try {
        entry.boundaryProfiles = record.decode<std::vector<DOdi::Profile>>("boundaryProfiles");
    } catch (const DecodingError& error) {
        // Falling back here would hide the nesting error behind one about the older key.
        if (isNestingTooDeep(error)) throw;
        // Files from before a feature could have several boundaries hold the one profile.
        entry.boundaryProfiles = {record.decode<DOdi::Profile>("boundaryProfile")};
    }
    entry.holeProfiles =
        record.decodeIfPresent<std::vector<DOdi::Profile>>("holeProfiles").value_or(std::vector<DOdi::Profile>{});
    entry.isStale = record.decodeIfPresent<bool>("isStale").value_or(false);
    return entry;
}

void Codec<DOdi::DocCache>::encode(Encoder& encoder, const DOdi::DocCache& cache) {
    KeyedEncoder record = encoder.keyed();
    record.encode("featureProfiles", cache.featureProfiles);
    // The geometry is written by value through the pointer; a null pointer leaves the key out.
    if (cache.cachedBRep) record.encode("cachedBRep", *cache.cachedBRep);
    if (cache.cachedMesh) record.encode("cachedMesh", *cache.cachedMesh);
    record.encodeIfPresent("featureHash", cache.featureHash);
}

DOdi::DocCache Codec<DOdi::DocCache>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    DOdi::DocCache cache;
    cache.featureProfiles = record.decode<std::map<UUID, DOdi::DocCache::CachedFeatureProfile>>("featureProfiles");
    // The decoded value moves into a new shared immutable object, which later copies of the cache
    // then share.
    if (auto brep = record.decodeIfPresent<BRepSnapshot>("cachedBRep"))
        cache.cachedBRep = std::make_shared<const BRepSnapshot>(std::move(*brep));
    if (auto mesh = record.decodeIfPresent<Mesh>("cachedMesh"))
        cache.cachedMesh = std::make_shared<const Mesh>(std::move(*mesh));
    cache.featureHash = record.decodeIfPresent<Bytes>("featureHash");
    return cache;
}

void Codec<DOdi::PartV1_0>::encode(Encoder& encoder, const DOdi::PartV1_0& part) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", part.id());
    record.encode("name", part.name);
    record.encode("features", part.features);
    record.encode("cache", part.cache);
    record.encode("unitSystem", part.unitSystem);
    record.encode("properties", part.properties);
}

DOdi::PartV1_0 Codec<DOdi::PartV1_0>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decode<UUID>("id");
    auto name = record.decode<std::string>("name");
    auto features = record.decode<std::vector<DOdi::Feature>>("features");
    // Unlike the two fields after it, the cache has no default: a part without it fails to read.
    auto cache = record.decode<DOdi::DocCache>("cache");
    auto unitSystem = record.decodeIfPresent<DOdi::UnitSystem>("unitSystem").value_or(DOdi::UnitSystem::mmgs);
    auto properties = record.decodeIfPresent<DOdi::PartProperties>("properties").value_or(DOdi::PartProperties{});
    return {id, std::move(name), std::move(features), std::move(cache), unitSystem, std::move(properties)};
}

}  // namespace zintrel
