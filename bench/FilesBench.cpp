// Loading and saving a part whose cache holds a mesh of 10^6 vertices (about 40 MB of file).
// Throughput is in file bytes. The save is measured up to the moment the bytes are handed to the
// file system, and the flush to the disk (fsync of the file, then of its folder) separately.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "BenchmarkDocuments.hpp"
#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"
#include "Support/BenchmarkRun.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;

const DOdi::DocumentV1_0& meshPart() {
    static const DOdi::DocumentV1_0 document = [] {
        DOdi::PartV1_0 part = DOdi::PartV1_0(UUID::random(), "Mesh", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                                             DOdi::PartProperties{});
        part.cache.cachedMesh = benchmarks::millionVertexMesh();
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Mesh"), std::move(part)};
    }();
    return document;
}

fs::path scratchFolder() {
    static const fs::path folder = benchmarks::scratchFolder("zintrel-files-bench");
    return folder;
}

void BM_Load(benchmark::State& state) {
    const fs::path file = scratchFolder() / "load.zpart";
    FileIOActor().save(meshPart(), file);
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    for (auto _ : state) benchmark::DoNotOptimize(FileIOActor().load(file));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// The parts of a load over bytes in memory, to see which one bounds it.
void BM_LoadParts(benchmark::State& state) {
    const Bytes bytes = FileIOActor::fileBytes(meshPart());
    const std::span<const std::uint8_t> payload = std::span(bytes).subspan(FileHeader::size);
    for (auto _ : state) {
        if (state.range(0) == 0) benchmark::DoNotOptimize(CRC32::compute(payload));
        if (state.range(0) == 1) benchmark::DoNotOptimize(PayloadDecoder().decode<DOdi::DocumentV1_0>(payload));
        if (state.range(0) == 2) benchmark::DoNotOptimize(FileIOActor::loadBytes(bytes));
    }
    state.SetLabel(state.range(0) == 0 ? "crc" : state.range(0) == 1 ? "decode" : "check and decode");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The save as the file actor does it (encoding, the payload streamed into a fresh scratch file,
// the header, the rename), without the flushes.
void BM_SaveBeforeFsync(benchmark::State& state) {
    const fs::path file = scratchFolder() / "save.zpart";
    for (auto _ : state) detail::writeDocument(meshPart(), file, false);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_SaveBeforeFsync)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
    std::int64_t size = 0;
    for (auto _ : state) {
        const Bytes payload = PayloadEncoder().encode(meshPart());
        size = static_cast<std::int64_t>(payload.size());
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

// The whole save as the file actor does it, flushes included.
void BM_SaveWithFsync(benchmark::State& state) {
    const fs::path file = scratchFolder() / "saved.zpart";
    for (auto _ : state) FileIOActor().save(meshPart(), file);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_SaveWithFsync)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

}  // namespace
}  // namespace zintrel
