// Throughput of the serialisation back ends on the two shapes that dominate documents: a record
// holding a million float 3-vectors (meshes, B-rep snapshots) and a deep, wide tree of small records
// (features, sketches, assemblies). Bytes per second count the encoded bytes of each back end.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "Support/BenchmarkRun.hpp"

namespace zintrel {
namespace {

// A single field, so nearly all the bytes and time of its benchmarks go into one long array of
// float triples rather than into keys and record framing.
struct PointCloud {
    std::vector<Vec3f> points;
};

// The opposite load: each node mixes a string, an integer, a flag, a vector and two arrays, so
// keys and small values outweigh bulk data. A node owns its children by value, which std::vector
// allows although TreeNode is still incomplete at that point.
struct TreeNode {
    std::string name;
    std::int64_t id = 0;
    double value = 0;
    bool visible = true;
    Vec3d position;
    std::vector<double> weights;
    std::vector<TreeNode> children;
};

}  // namespace

// A specialisation has to sit in a namespace that encloses the primary template, so the unnamed
// namespace is closed before the two codecs and reopened after them. They also have to come before
// the code that first encodes or decodes these types.
template <>
struct Codec<PointCloud> {
    static void encode(Encoder& encoder, const PointCloud& cloud) {
        encoder.keyed().encode("points", cloud.points);
    }
    static PointCloud decode(const Decoder& decoder) {
        return {decoder.keyed().decode<std::vector<Vec3f>>("points")};
    }
};

template <>
struct Codec<TreeNode> {
    // Writing "children" comes back to this function for each child through the vector's elements,
    // so one call on the root writes the whole tree, nested as deep as the tree is.
    static void encode(Encoder& encoder, const TreeNode& node) {
        KeyedEncoder record = encoder.keyed();
        record.encode("name", node.name);
        record.encode("id", node.id);
        record.encode("value", node.value);
        record.encode("visible", node.visible);
        record.encode("position", node.position);
        record.encode("weights", node.weights);
        record.encode("children", node.children);
    }
    // Reads back under the same keys and types that encode writes; a key changed on one side has
    // to be changed on the other.
    static TreeNode decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        TreeNode node;
        node.name = record.decode<std::string>("name");
        node.id = record.decode<std::int64_t>("id");
        node.value = record.decode<double>("value");
        node.visible = record.decode<bool>("visible");
        node.position = record.decode<Vec3d>("position");
        node.weights = record.decode<std::vector<double>>("weights");
        node.children = record.decode<std::vector<TreeNode>>("children");
        return node;
    }
};

namespace {

// A smoke run encodes and decodes ten thousand points and a tree of 341 records.
const std::size_t pointCount = bench::workload<std::size_t>(1'000'000, 10'000);
// Counts levels including the root, so a depth of 1 is a lone node without children.
const int treeDepth = bench::workload(8, 5);
constexpr int treeFanOut = 4;  // (4^8 - 1) / 3 = 21845 records

// Built on the first call and then shared by the binary and JSON benchmarks. The callers pass it
// as an argument, so it is ready before the timed loop starts. The fixed seed gives both back ends
// the same points.
const PointCloud& pointCloud() {
    static const PointCloud cloud = [] {
        std::mt19937 rng{1};
        std::uniform_real_distribution<float> coordinate(-100, 100);
        PointCloud c;
        c.points.resize(pointCount);
        for (Vec3f& p : c.points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
        return c;
    }();
    return cloud;
}

// Numbers the nodes in preorder: with depth 3 the root is 0, its first child 1, that child's
// children 2 to 5, and the second child 6. nextId and rng are passed by reference so that ids stay
// unique and the random sequence runs on across the whole recursion.
TreeNode makeTree(int depth, std::int64_t& nextId, std::mt19937& rng) {
    std::uniform_real_distribution<double> number(-1e3, 1e3);
    TreeNode node;
    node.id = nextId++;
    node.name = "feature " + std::to_string(node.id);
    node.value = number(rng);
    // Hides ids 0, 3, 6 and so on, so both flag values occur in the data.
    node.visible = node.id % 3 != 0;
    node.position = {number(rng), number(rng), number(rng)};
    node.weights = {number(rng), number(rng), number(rng), number(rng)};
    if (depth > 1)
        for (int i = 0; i < treeFanOut; ++i) node.children.push_back(makeTree(depth - 1, nextId, rng));
    return node;
}

const TreeNode& tree() {
    static const TreeNode root = [] {
        std::mt19937 rng{2};
        std::int64_t nextId = 0;
        return makeTree(treeDepth, nextId, rng);
    }();
    return root;
}

// The result is created and destroyed inside the loop, so allocating and freeing the buffer are
// part of the measured time.
template <class T>
void encodeBinary(benchmark::State& state, const T& value) {
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes bytes = PayloadEncoder().encode(value);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    // The value never changes, so the size of the last encoding stands for every iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    // A plain counter, reported as the size of one encoding and not as a rate.
    state.counters["payload_bytes"] = static_cast<double>(size);
}

template <class T>
void decodeBinary(benchmark::State& state, const T& value) {
    // Encoded once, ahead of the loop, so only decoding and the destruction of the decoded value
    // are timed.
    const Bytes bytes = PayloadEncoder().encode(value);
    for (auto _ : state) {
        T decoded = PayloadDecoder().decode<T>(bytes);
        benchmark::DoNotOptimize(&decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

template <class T>
void encodeJSON(benchmark::State& state, const T& value) {
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = JSONEncoder().encode(value);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Counted in JSON text bytes, so compare the back ends by time per iteration; the rates divide
    // by different sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["json_bytes"] = static_cast<double>(size);
}

template <class T>
void decodeJSON(benchmark::State& state, const T& value) {
    const std::string text = JSONEncoder().encode(value);
    for (auto _ : state) {
        T decoded = JSONDecoder().decode<T>(text);
        benchmark::DoNotOptimize(&decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BinaryEncodeMillionVectors(benchmark::State& state) {
    encodeBinary(state, pointCloud());
}
void BM_BinaryDecodeMillionVectors(benchmark::State& state) {
    decodeBinary(state, pointCloud());
}
void BM_BinaryEncodeRecordTree(benchmark::State& state) {
    encodeBinary(state, tree());
}
void BM_BinaryDecodeRecordTree(benchmark::State& state) {
    decodeBinary(state, tree());
}
void BM_JSONEncodeMillionVectors(benchmark::State& state) {
    encodeJSON(state, pointCloud());
}
void BM_JSONDecodeMillionVectors(benchmark::State& state) {
    decodeJSON(state, pointCloud());
}
void BM_JSONEncodeRecordTree(benchmark::State& state) {
    encodeJSON(state, tree());
}
void BM_JSONDecodeRecordTree(benchmark::State& state) {
    decodeJSON(state, tree());
}

// The checksum every document payload is read through, over 64 MiB of random bytes.
void BM_CRC32SixtyFourMegabytes(benchmark::State& state) {
    // 64 × 2^20 = 67,108,864 bytes, filled before the loop so that generating them is not timed.
    std::vector<uint8_t> bytes(std::size_t{64} << 20);
    std::mt19937_64 random(7);
    // Keeps the low eight bits of each 64-bit draw.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (auto _ : state) benchmark::DoNotOptimize(CRC32::compute(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_CRC32SixtyFourMegabytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryEncodeMillionVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryDecodeMillionVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryEncodeRecordTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryDecodeRecordTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONEncodeMillionVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONDecodeMillionVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONEncodeRecordTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONDecodeRecordTree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
