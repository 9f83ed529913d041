/*
 * Turns filled polygons with holes into triangles and draws them. The functions at the top clean
 * up each loop and return either triangles or a reason, with no GPU work, so rebuild() can spread
 * them over threads. When the renderer is stale, render() first calls rebuild(), which flattens
 * the visible polygons into two scratch arrays, uploads them into the idle buffer pair and only
 * then makes that pair current. Later frames just point their slot's descriptor set at the current
 * pair and draw it.
 */
#include "ZintrelGraphics/Renderers/PolygonRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Ends closer than this (squared, in single precision) are one point.
constexpr float closingDistanceSquared = 1e-8F;
constexpr double triangulationTolerance = 1e-9;

bool endsMeet(const std::vector<Vec2f>& points) {
    const Vec2f d = points.back() - points.front();
    return d.x * d.x + d.y * d.y < closingDistanceSquared;
}

// S = sum over edges of (x[i+1] - x[i]) (y[i+1] + y[i]): positive for a clockwise loop (y up).
float orientationSum(const std::vector<Vec2f>& points) {
    // The modulo below adds the edge from the last point back to the first. The counter-clockwise
    // unit square (0,0), (1,0), (1,1), (0,1) sums to 0 + 0 - 2 + 0 = -2, minus twice its area.
    float sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2f& a = points[i];
        const Vec2f& b = points[(i + 1) % points.size()];
        sum += (b.x - a.x) * (b.y + a.y);
    }
    return sum;
}

// Every float is exactly representable as a double, so the triangulator sees the very coordinates
// that were given.
std::vector<Vec2d> widened(const std::vector<Vec2f>& points) {
    std::vector<Vec2d> out;
    out.reserve(points.size());
    for (const Vec2f& p : points) out.push_back({p.x, p.y});
    return out;
}

bool allFinite(const std::vector<Vec2f>& points) {
    return std::all_of(points.begin(), points.end(), [](const Vec2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

void triangulationFailed(std::string_view reason) {
    PlatformLog::console("[PolygonRenderer] Triangulation failed: " + std::string(reason));
}

}  // namespace

std::vector<Vec2f> removeClosingPointIfNeeded(std::vector<Vec2f> points) {
    if (points.size() >= 3 && endsMeet(points)) points.pop_back();
    return points;
}

std::variant<PolygonTriangles, std::monostate, std::string> triangulatePolygonQuietly(const VulkanPolygon& polygon) {
    // The closing point goes before the count is checked: a loop given as A, B, A shrinks to two
    // points and yields nothing.
    std::vector<Vec2f> boundary = removeClosingPointIfNeeded(polygon.vertices);
    if (boundary.size() < 3) return std::monostate{};
    // A positive sum means clockwise, so the boundary is turned round. Holes use the opposite test
    // further down, where a sum of exactly zero reverses them too.
    if (orientationSum(boundary) > 0) std::reverse(boundary.begin(), boundary.end());
    std::vector<std::vector<Vec2d>> holes;
    bool finite = allFinite(boundary);
    for (const std::vector<Vec2f>& given : polygon.holes) {
        if (given.size() < 3) continue;
        std::vector<Vec2f> hole = given;
        if (endsMeet(hole)) {
            hole.pop_back();
            if (hole.size() < 3) continue;
        }
        if (orientationSum(hole) <= 0) std::reverse(hole.begin(), hole.end());
        // Only holes that are kept are checked, so a bad coordinate in a hole dropped as too short
        // does not refuse the polygon.
        finite = finite && allFinite(hole);
        holes.push_back(widened(hole));
    }
    // The triangulator's checks compare coordinates; a NaN or infinity passes them unnoticed.
    if (!finite) return std::string("Polygon has a coordinate that is not finite");
    try {
        const std::vector<Vec2d> outer = widened(boundary);
        const PolygonTriangulation::Result result =
            PolygonTriangulator::triangulate(outer, holes, triangulationTolerance);
        PolygonTriangles triangles;
        triangles.points.reserve(result.points.size());
        // Points are copied in the result's order, so the triangulator's indices stay valid for
        // the narrowed points.
        for (const Vec2d& p : result.points) triangles.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
        triangles.indices = result.flatIndices();
        return triangles;
    } catch (const PolygonTriangulation::Error& error) {
        return error.description();
    }
}

std::optional<PolygonTriangles> triangulatePolygon(const VulkanPolygon& polygon) {
    auto outcome = triangulatePolygonQuietly(polygon);
    // A boundary that is too short matches neither test and ends as nullopt without a printed
    // line.
    if (auto* triangles = std::get_if<PolygonTriangles>(&outcome)) return std::move(*triangles);
    if (const auto* reason = std::get_if<std::string>(&outcome)) triangulationFailed(*reason);
    return std::nullopt;
}

namespace {

// Every polygon's outcome, in order. Many polygons are triangulated on several threads (each
// triangulation is a pure function); the outcomes are gathered in the polygons' order, so the
// result and the failure lines are the same whatever the threads did.
std::vector<std::variant<PolygonTriangles, std::monostate, std::string>> triangulateAll(
    const std::vector<const VulkanPolygon*>& polygons) {
    // Sized up front, so threads assign to existing elements and the vector never reallocates
    // under them.
    std::vector<std::variant<PolygonTriangles, std::monostate, std::string>> outcomes(polygons.size());
    constexpr std::size_t polygonsPerThread = 64;
    constexpr unsigned maximumThreads = 4;
    // One thread per 64 polygons started, at most 4 and no more than the hardware reports; the
    // inner max covers a reported 0. With 130 polygons (130 + 63) / 64 gives 3 threads, with 64 or
    // fewer just the calling one. No polygons give 0, hence the max on the stride below.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
        {std::max(1U, std::thread::hardware_concurrency()), maximumThreads, (polygons.size() + polygonsPerThread - 1) / polygonsPerThread}));
    const auto work = [&](std::size_t first, std::size_t stride) {
        for (std::size_t i = first; i < polygons.size(); i += stride) outcomes[i] = triangulatePolygonQuietly(*polygons[i]);
    };
    std::vector<std::jthread> helpers;
    // The calling thread is worker 0. With 3 threads it takes polygons 0, 3, 6 and so on, while
    // the helpers start at 1 and 2, so no two write the same outcome.
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t, threads);
    work(0, std::max(threads, 1U));
    return outcomes;
}

}  // namespace

PolygonRenderer::PolygonRenderer(const RendererContext& context) : context_(context) {
    // The sets and the pipeline share this layout, so it is made first. The 1 and 1 below are the
    // uniform and storage buffer of each set, which render() writes at bindings 0 and 1.
    layout_ = VulkanDescriptorSetLayout::polygonLayout(context_.device);
    descriptors_ = std::make_unique<PerSlotDescriptors>(context_, layout_, 1, 1);
    pipeline_ = makeFlatPipeline(context_, "dynamic_polygon_vert", "dynamic_polygon_frag",
                                 VulkanVertexInputDescription::polygon(), layout_);
}

bool PolygonRenderer::rebuild(const EntityTable<PolygonEntityData>& entities) {
    ++rebuildCount_;
    vertexScratch_.clear();
    instanceScratch_.clear();
    // Pointers into the entity table, used only during this call.
    std::vector<const VulkanPolygon*> polygons;
    entities.forEach([&](const EntityId&, const PolygonEntityData& entity) {
        if (!entity.state.isVisible) return;
        for (const VulkanPolygon& polygon : entity.polygons) polygons.push_back(&polygon);
    });
    auto outcomes = triangulateAll(polygons);
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        if (const auto* reason = std::get_if<std::string>(&outcomes[p])) triangulationFailed(*reason);
        const auto* triangles = std::get_if<PolygonTriangles>(&outcomes[p]);
        if (triangles == nullptr || instanceScratch_.size() >= std::numeric_limits<uint32_t>::max()) continue;
        // The record's position in the scratch array, not p: if the second of three polygons is
        // refused, the third gets index 1. Refused polygons leave no record.
        const auto instance = static_cast<uint32_t>(instanceScratch_.size());
        instanceScratch_.emplace_back(polygons[p]->color.simd(), polygons[p]->z);
        for (const int64_t k : triangles->indices) {
            if (k >= 0 && k < static_cast<int64_t>(triangles->points.size())) {
                vertexScratch_.emplace_back(triangles->points[static_cast<std::size_t>(k)], instance);
            }
        }
    }
    // With nothing to draw, the buffers and the active index stay as they are; the zero count
    // alone makes render() skip the draw.
    if (vertexScratch_.empty() || instanceScratch_.empty()) {
        lastVertexCount_ = 0;
        needsRebuild = false;
        return true;
    }
    const int64_t pair = 1 - activeBufferIndex_;
    BufferPair& target = pairs_[static_cast<std::size_t>(pair)];
    // Copies one scratch array into its buffer, growing it when needed, and turns a VulkanError
    // into a printed line and false.
    const auto upload = [&](GrowingBuffer& buffer, const auto& records, int64_t minimum, VulkanBufferUsage usage,
                            std::string_view failureLine) {
        using Record = typename std::decay_t<decltype(records)>::value_type;
        try {
            void* memory = buffer.reserve(context_.device, static_cast<int64_t>(records.size()), minimum,
                                          sizeof(Record), usage);
            std::memcpy(memory, records.data(), records.size() * sizeof(Record));
            flushIfNeeded(*buffer.buffer);
            return true;
        } catch (const VulkanError& error) {
            PlatformLog::console(std::string(failureLine) + error.description());
            return false;
        }
    };
    // A failed vertex upload skips the instance upload. Either failure leaves the active index,
    // the vertex count and needsRebuild untouched, so the next render() tries again.
    if (!upload(target.vertices, vertexScratch_, minimumVertexCapacity, VulkanBufferUsage::vertex,
                "[PolygonRenderer] Failed to update vertex buffer: ") ||
        !upload(target.instances, instanceScratch_, minimumInstanceCapacity, VulkanBufferUsage::storage,
                "[PolygonRenderer] Failed to update instance buffer: ")) {
        return false;
    }
    lastVertexCount_ = static_cast<int64_t>(vertexScratch_.size());
    // Switched only after both uploads succeeded, so vertices are never paired with the colour
    // records of another rebuild.
    activeBufferIndex_ = pair;
    needsRebuild = false;
    return true;
}

void PolygonRenderer::render(FrameRecorder& recorder, int64_t frameIndex,
                             const EntityTable<PolygonEntityData>& entities, const VulkanBuffer& cameraBuffer) {
    if (!pipeline_) return;
    // After a failed rebuild this frame draws no polygons at all, not the previous ones.
    if (needsRebuild && !rebuild(entities)) return;
    const BufferPair& active = pairs_[static_cast<std::size_t>(activeBufferIndex_)];
    if (lastVertexCount_ <= 0 || !active.vertices.buffer || !active.instances.buffer) return;
    if (lastVertexCount_ > std::numeric_limits<uint32_t>::max()) return;
    VulkanDescriptorSet& set = *descriptors_->sets.at(static_cast<std::size_t>(frameIndex));
    // Written anew each frame because a rebuild may have switched the pair. Each frame slot has
    // its own set, so this leaves the other slots' sets alone.
    set.updateUniformBuffer(0, cameraBuffer);
    set.updateStorageBuffer(1, *active.instances.buffer);
    recorder.bindPipeline(*pipeline_, "polygon");
    recorder.bindDescriptorSet(*pipeline_, set);
    recorder.bindVertexBuffer(*active.vertices.buffer);
    recorder.draw(static_cast<uint32_t>(lastVertexCount_), 1);
}

}  // namespace zintrel
