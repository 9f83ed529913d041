// A part: a named, ordered history of features, the per-part cache of resolved profiles and last
// evaluated geometry, its unit system and its material.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Coding/Bytes.hpp"
#include "ZintrelCore/Coding/CodecDeclarations.hpp"
#include "ZintrelCore/Document/Features.hpp"
#include "ZintrelCore/Document/Units.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"

namespace zintrel::DOdi {

// The fingerprint of a feature list: 64-bit FNV-1a of its JSON, least significant byte first.
using FeatureHash = std::array<std::uint8_t, 8>;

// 64-bit FNV-1a: h starts at 0xcbf29ce484222325; per byte, h = (h xor b) × 0x100000001b3.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

// The material of a part.
struct PartProperties {
    std::string materialId = "metal.aluminum.6061";
    // Red, green, blue and tint strength; absent when the part is not tinted.
    std::optional<Vec4f> materialTint;

    // Float comparison: a NaN component makes two tints unequal, and a tint never equals none.
    bool operator==(const PartProperties&) const = default;
};

// What a part stores besides its features: the profiles each solid feature was made from, chosen
// by the user, and the geometry last evaluated from the features. The geometry is held as shared
// immutable values, so copying a part (every sketch drag step does) never copies a B-rep or mesh;
// replacing them means assigning new ones.
struct DocCache {
    struct CachedFeatureProfile {
        std::vector<Profile> boundaryProfiles;
        std::vector<Profile> holeProfiles;
        // The feature's sketch was edited after these were resolved.
        bool isStale = false;

        bool operator==(const CachedFeatureProfile&) const = default;
    };

    std::map<UUID, CachedFeatureProfile> featureProfiles;
    std::shared_ptr<const BRepSnapshot> cachedBRep;
    std::shared_ptr<const Mesh> cachedMesh;
    // The hash of the features cachedBRep and cachedMesh were made from: 8 bytes when set.
    std::optional<Bytes> featureHash;

    // Stores the lists under the feature id, not stale, replacing any entry there.
    void setProfile(const UUID& featureId, std::vector<Profile> boundaries, std::vector<Profile> holes);
    // The entry under the id whatever its stale flag, or null.
    const CachedFeatureProfile* profile(const UUID& featureId) const;

    // ---- Keeping the profiles in step with edited sketches ----
    // Marks stale the entry of every extrude and revolve of the list that uses the sketch. A feature
    // without an entry gets none; nothing else changes.
    void markStale(const UUID& sketchId, const std::vector<Feature>& features);
    // Re-resolves every stale entry against the regions its sketch now has: a profile cut from sketch
    // segments takes the region made of the same set of segments (in the region's order and
    // direction); a profile without source indices, or whose segments close no region any more,
    // stays. Every entry ends not stale; no entry or profile is added or removed.
    void regenerateStaleProfiles(const std::vector<Feature>& features);
    // Projects the reference geometry of every sketch whose reference elements come from a solid
    // feature of the list again from the B-rep, matching the fresh edges against the elements so
    // that they keep their ids and places. Touches no cache.
    static void recomputeReferenceGeometry(std::vector<Feature>& features, const BRepDataProvider& brep);

    // Whether the cached geometry was made from features with this hash. No hash (features that
    // cannot be encoded) never matches, not even a cache without a stored hash.
    bool holdsGeometryFor(const std::optional<FeatureHash>& hash) const;
    // Stores evaluated geometry with the hash of the features it came from. Without a hash the
    // stored hash is cleared, so that the geometry never counts as current.
    void storeGeometry(std::shared_ptr<const BRepSnapshot> brep, std::shared_ptr<const Mesh> mesh,
                       const std::optional<FeatureHash>& hash);

    // The profiles and the feature hash; the cached geometry is not compared.
    bool operator==(const DocCache& other) const {
        return featureProfiles == other.featureProfiles && featureHash == other.featureHash;
    }
};

class PartV1_0 {
public:
    PartV1_0(UUID id, std::string partName, std::vector<Feature> history, DocCache partCache, UnitSystem units,
             PartProperties material)
        : id_(id),
          name(std::move(partName)),
          features(std::move(history)),
          cache(std::move(partCache)),
          unitSystem(units),
          properties(std::move(material)) {}

    const UUID& id() const { return id_; }

    // The first sketch feature with the id (features of other cases are skipped), or null.
    const Sketch* sketch(const UUID& id) const;
    // The first feature of any case with the id, or null.
    const Feature* feature(const UUID& id) const;
    Feature* feature(const UUID& id);
    std::optional<std::size_t> featureIndex(const UUID& id) const;

    // The hash of the features (the whole list, in order; nothing else of the part): FNV-1a over
    // their JSON with sorted keys. Nothing when a number in them is not finite and so cannot be
    // written; such features never match any stored hash.
    std::optional<FeatureHash> computeFeatureHash() const;

    bool operator==(const PartV1_0&) const = default;

private:
    UUID id_;

public:
    std::string name;
    std::vector<Feature> features;
    DocCache cache;
    UnitSystem unitSystem;
    PartProperties properties;
};

}  // namespace zintrel::DOdi

namespace zintrel {
// "materialId" required; "materialTint" four Floats, written only when present.
template <>
struct Codec<DOdi::PartProperties> {
    static void encode(Encoder& encoder, const DOdi::PartProperties& properties);
    static DOdi::PartProperties decode(const Decoder& decoder);
};
// Writes "boundaryProfiles", "holeProfiles", "isStale". Reading falls back to the older single
// "boundaryProfile" when "boundaryProfiles" cannot be read for any reason (that read's error is then
// the error); missing holes read as none and a missing flag as false.
template <>
struct Codec<DOdi::DocCache::CachedFeatureProfile> {
    static void encode(Encoder& encoder, const DOdi::DocCache::CachedFeatureProfile& entry);
    static DOdi::DocCache::CachedFeatureProfile decode(const Decoder& decoder);
};
// "featureProfiles" (a map with UUID keys) always; "cachedBRep", "cachedMesh" and "featureHash" only
// when present.
template <>
struct Codec<DOdi::DocCache> {
    static void encode(Encoder& encoder, const DOdi::DocCache& cache);
    static DOdi::DocCache decode(const Decoder& decoder);
};
// All six keys written; "unitSystem" reads as millimetres and "properties" as the default material
// when missing, but a present malformed value fails.
template <>
struct Codec<DOdi::PartV1_0> {
    static void encode(Encoder& encoder, const DOdi::PartV1_0& part);
    static DOdi::PartV1_0 decode(const Decoder& decoder);
};
}  // namespace zintrel
