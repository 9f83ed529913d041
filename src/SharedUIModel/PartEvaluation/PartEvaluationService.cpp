#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <string>
#include <utility>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/DisplayPassOptions.hpp"
#include "ZintrelCore/Tessellation/FaceMeshReuse.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {

namespace {

// Whether the part stores a B-rep for its features as they are (never for features without a hash,
// which nothing can match).
bool storesGeometry(const DOdi::PartV1_0& part, const std::optional<DOdi::FeatureHash>& hash) {
    return part.cache.holdsGeometryFor(hash) && part.cache.cachedBRep;
}

// The geometry the part stores for its features, as an evaluation; when storesGeometry holds.
std::shared_ptr<const PartEvaluation> storedGeometry(const DOdi::PartV1_0& part,
                                                     const std::optional<DOdi::FeatureHash>& hash) {
    const DOdi::DocCache& cache = part.cache;
    auto stored = std::make_shared<PartEvaluation>();
    stored->featureHash = hash;
    stored->profiles = part.cache.featureProfiles;
    stored->snapshot = cache.cachedBRep;
    stored->store = std::make_shared<const BRepDocument>(*cache.cachedBRep, DOdi::evaluationTolerance);
    stored->mesh = cache.cachedMesh;
    return stored;
}

// Whether a display shows the part as it stores its geometry, nothing evaluated: the geometry stored
// for its features (`hashMatch`, the stored feature hash being theirs) holds both the B-rep and the
// mesh, and the display is not the UV preview, whose flat layout the stored mesh is not.
bool showsAsStored(const DOdi::DocCache& cache, bool hashMatch, bool uvPreview) {
    return hashMatch && cache.cachedBRep && cache.cachedMesh && !uvPreview;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* flag(bool value) { return value ? "true" : "false"; }

// How often a request waiting for another's evaluation looks at its own token, which has no wake-up
// of its own: the evaluation waited for may run a long feature to its end, and a superseded
// display's pass waiting for it meanwhile would keep a worker from the next display (every worker,
// on a pool of as many workers as a display has passes). A look costs a wake-up of an idle thread.
constexpr std::chrono::milliseconds cancellationLookInterval{5};

// Waits until `ready()` holds; throws CancellationError once the token is cancelled instead.
template <class Ready>
void waitUnlessCancelled(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                         const CancellationToken& cancellation, Ready ready) {
    while (!ready()) {
        cancellation.throwIfCancelled();
        changed.wait_for(lock, cancellationLookInterval);
    }
}

// Waits until `result` is ready; throws CancellationError once the token is cancelled instead.
template <class T>
void waitUnlessCancelled(const std::shared_future<T>& result, const CancellationToken& cancellation) {
    while (result.wait_for(cancellationLookInterval) != std::future_status::ready)
        cancellation.throwIfCancelled();
}

}  // namespace

PartEvaluationService::PartEvaluationService(Settings settings)
    : hook_(std::move(settings.hook)),
      pool_(settings.pool != nullptr ? *settings.pool : WorkerPool::shared()),
      checkpointRecordBudget_(settings.checkpointRecordBudget),
      mainThread_(std::move(settings.mainThread)) {}

PartEvaluationService::~PartEvaluationService() {
    std::vector<DetachedTask> tasks;
    {
        // No held pass of the last display starts from now on; those started are waited for.
        const std::lock_guard displaying(displayMutex_);
        if (shown_) tasks = shown_->close();
    }
    {
        const std::lock_guard lock(mutex_);
        tasks.insert(tasks.end(), background_.begin(), background_.end());
    }
    for (const DetachedTask& task : tasks) task.cancel();
    for (const DetachedTask& task : tasks) task.wait();
}

void PartEvaluationService::forgetFinishedTasks() {
    std::erase_if(background_, [](const DetachedTask& task) { return task.isFinished(); });
}

std::shared_ptr<const DOdi::EvaluationCheckpoint> PartEvaluationService::resumePoint(
    const std::vector<std::uint64_t>& keys) {
    const std::lock_guard lock(mutex_);
    for (std::size_t count = keys.size(); count > 0; --count) {
        const auto found = checkpointIndex_.find(keys[count - 1]);
        // A key names everything its prefix reads, so one found at another place is a collision.
        if (found == checkpointIndex_.end() || found->second->checkpoint->solidFeatures != count) continue;
        checkpoints_.splice(checkpoints_.begin(), checkpoints_, found->second);
        return found->second->checkpoint;
    }
    return nullptr;
}

void PartEvaluationService::keepCheckpoint(std::uint64_t key, std::shared_ptr<const DOdi::EvaluationCheckpoint> checkpoint) {
    const std::size_t records = checkpoint->recordCount();
    const std::lock_guard lock(mutex_);
    if (const auto found = checkpointIndex_.find(key); found != checkpointIndex_.end()) {
        // Made again by an evaluation that did not resume from it (another caller's, meanwhile).
        checkpoints_.splice(checkpoints_.begin(), checkpoints_, found->second);
        return;
    }
    checkpoints_.push_front(KeptCheckpoint{key, std::move(checkpoint), records});
    checkpointIndex_.emplace(key, checkpoints_.begin());
    checkpointRecords_ += records;
    // The one just kept stays, whatever its size: it is the one the next edit most likely needs.
    while (checkpointRecords_ > checkpointRecordBudget_ && checkpoints_.size() > 1) {
        checkpointRecords_ -= checkpoints_.back().records;
        checkpointIndex_.erase(checkpoints_.back().key);
        checkpoints_.pop_back();
    }
}

PartEvaluationService::CheckpointUse PartEvaluationService::keptCheckpoints() const {
    const std::lock_guard lock(mutex_);
    return {checkpoints_.size(), checkpointRecords_};
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluateNow(const DOdi::PartV1_0& part,
                                                                         const std::optional<DOdi::FeatureHash>& hash,
                                                                         const CancellationToken& cancellation) {
    auto evaluation = std::make_shared<PartEvaluation>();
    evaluation->featureHash = hash;
    evaluation->profiles = part.cache.featureProfiles;
    const std::vector<std::uint64_t> keys = DOdi::solidFeatureKeys(part);
    DOdi::EvaluationOptions options;
    options.cancellation = cancellation;
    options.resumeFrom = resumePoint(keys);
    if (options.resumeFrom) evaluation->solidFeaturesReused = options.resumeFrom->solidFeatures;
    options.afterSolidFeature = [&](std::size_t index, std::size_t count, const BRepDocument& store,
                                    const std::vector<ShapeID>& bodies) {
        if (index < keys.size() && checkpointWanted(index, count))
            keepCheckpoint(keys[index], DOdi::EvaluationCheckpoint::of(store, bodies, index + 1));
    };
    try {
        DOdi::EvaluatedPart evaluated = DOdi::evaluate(part, options);
        evaluation->snapshot = std::make_shared<const BRepSnapshot>(evaluated.store->snapshot());
        evaluation->store = std::move(evaluated.store);
    } catch (const CancellationError&) {
        // Nobody asked for it any more: no result, not even a failure, is made of it.
        throw;
    } catch (...) {
        evaluation->error = std::current_exception();
    }
    return evaluation;
}

// After the last solid feature and after those 1, 2, 4, 8, ... features before it. Keeping one
// costs a copy of the store's maps at the next feature's first write to each (a drilled plate's
// store copies as slowly as a hole is cut), so one after every feature would add most of an
// evaluation again; spaced out from the end, an edit d features from the end goes on from at most
// 2d + 1 features before the end, about the work the features after the edit need anyway, and an
// evaluation keeps about log2 of its features. The one before the last is always there: dragging a
// value of the last feature evaluates that feature alone. The last costs nothing (nothing writes
// after it), and an added feature goes on from it.
bool PartEvaluationService::checkpointWanted(std::size_t index, std::size_t count) {
    const std::size_t fromEnd = count - 1 - index;
    return fromEnd == 0 || std::has_single_bit(fromEnd);
}

bool PartEvaluationService::serves(const Entry& entry, const std::optional<DOdi::FeatureHash>& hash,
                                   const DOdi::PartV1_0& part) {
    // Features that cannot be encoded have no hash: nothing tells whether they changed.
    return hash && entry.evaluation->featureHash == hash && entry.profiles == part.cache.featureProfiles;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::kept(const std::optional<DOdi::FeatureHash>& hash,
                                                                  const DOdi::PartV1_0& part) {
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Entry& entry) { return serves(entry, hash, part); });
    if (found == kept_.end()) return nullptr;
    kept_.splice(kept_.begin(), kept_, found);
    // Asked for now: the latest from here on, as an evaluation begun now would be.
    if (latest_ != found->evaluation) {
        setLatest(found->evaluation);
        latestOrder_ = ++evaluationsBegun_;
    }
    return found->evaluation;
}

void PartEvaluationService::setLatest(std::shared_ptr<const PartEvaluation> evaluation) {
    latest_ = std::move(evaluation);
    if (!mainThread_) return;
    // Posted in the order of publication, but from any thread: the number keeps an earlier one
    // that arrives late from overwriting a later one.
    mainThread_->post([publication = std::weak_ptr<Publication>(publication_), number = ++publications_,
                       evaluation = latest_] {
        const std::shared_ptr<Publication> shown = publication.lock();
        if (!shown || number <= shown->number) return;
        shown->number = number;
        shown->value.set(evaluation);
    });
}

void PartEvaluationService::publish(Entry entry) {
    // A late evaluation of what the part was (its refresh cancelled by a newer one) never displaces
    // the evaluation of what it is.
    if (entry.order > latestOrder_) {
        if (latest_ != entry.evaluation) setLatest(entry.evaluation);
        latestOrder_ = entry.order;
    }
    if (!entry.evaluation->featureHash) return;
    const auto same = std::find_if(kept_.begin(), kept_.end(), [&](const Entry& kept) {
        return kept.evaluation->featureHash == entry.evaluation->featureHash && kept.profiles == entry.profiles;
    });
    if (same != kept_.end()) {
        // A waiter publishing what it was handed keeps the form with the mesh made meanwhile.
        const bool sameResult = same->evaluation->snapshot == entry.evaluation->snapshot &&
                                same->evaluation->error == entry.evaluation->error;
        if (!sameResult) same->evaluation = std::move(entry.evaluation);
        kept_.splice(kept_.begin(), kept_, same);
        return;
    }
    kept_.push_front(std::move(entry));
    if (kept_.size() > keptEvaluations) kept_.pop_back();
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::make(const DOdi::PartV1_0& part,
                                                                  const std::optional<DOdi::FeatureHash>& hash,
                                                                  const CancellationToken& cancellation) {
    if (storesGeometry(part, hash)) {
        if (hook_) hook_(Work::storedGeometry, part);
        return storedGeometry(part, hash);
    }
    if (hook_) hook_(Work::evaluation, part);
    return evaluateNow(part, hash, cancellation);
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluate(const DOdi::PartV1_0& part,
                                                                      const CancellationToken& cancellation) {
    const std::optional<DOdi::FeatureHash> hash = part.computeFeatureHash();
    for (;;) {
        cancellation.throwIfCancelled();
        std::shared_ptr<const Underway> awaited;
        std::optional<std::promise<std::shared_ptr<const PartEvaluation>>> promised;
        {
            const std::lock_guard lock(mutex_);
            if (std::shared_ptr<const PartEvaluation> found = kept(hash, part)) return found;
            if (hash) {
                const auto found = std::find_if(underway_.begin(), underway_.end(), [&](const auto& underway) {
                    return underway->hash == *hash && underway->profiles == part.cache.featureProfiles;
                });
                if (found != underway_.end()) awaited = *found;
            }
            if (!awaited) {
                promised.emplace();
                awaited = std::make_shared<const Underway>(
                    Underway{hash.value_or(DOdi::FeatureHash{}), part.cache.featureProfiles, ++evaluationsBegun_,
                             promised->get_future().share()});
                // Features without a hash are nobody else's to wait for.
                if (hash) underway_.push_back(awaited);
            }
        }
        if (promised) {
            // Made outside the lock, the stored geometry's store as much as an evaluation: a long
            // evaluation on a worker, or the store of a large stored B-rep, must not hold up the main
            // thread's reads of what is already published.
            std::shared_ptr<const PartEvaluation> evaluation;
            try {
                evaluation = make(part, hash, cancellation);
            } catch (const CancellationError&) {
                // Stopped for this caller alone: whoever waits for it makes it again (from the
                // checkpoints it left), since nobody cancelled them.
                const std::lock_guard lock(mutex_);
                std::erase(underway_, awaited);
                promised->set_value(nullptr);
                throw;
            } catch (...) {
                // Out of memory before the evaluation could even hold its error: whoever waits hears it.
                const std::lock_guard lock(mutex_);
                std::erase(underway_, awaited);
                promised->set_exception(std::current_exception());
                throw;
            }
            {
                const std::lock_guard lock(mutex_);
                std::erase(underway_, awaited);
                if (!cancellation.isCancelled()) publish(Entry{evaluation, awaited->profiles, awaited->order});
            }
            promised->set_value(evaluation);
        }
        // A waiter cancelled meanwhile leaves the evaluation to its maker and whoever else waits.
        waitUnlessCancelled(awaited->result, cancellation);
        const std::shared_ptr<const PartEvaluation> evaluation = awaited->result.get();
        cancellation.throwIfCancelled();
        // The caller making it was cancelled before it was made: asked again, it is made anew.
        if (!evaluation) continue;
        const std::lock_guard lock(mutex_);
        // The caller that evaluated may have been cancelled: then its waiters publish what they got.
        publish(Entry{evaluation, awaited->profiles, awaited->order});
        return evaluation;
    }
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::withStandardMesh(
    const std::shared_ptr<const PartEvaluation>& evaluation, const CancellationToken& cancellation) {
    if (evaluation->error) std::rethrow_exception(evaluation->error);
    if (evaluation->mesh) return evaluation;
    const auto meshedForm = [&]() -> std::shared_ptr<const PartEvaluation> {
        // That evaluation with the mesh another caller made for it, latest or kept.
        const auto meshedOf = [&](const std::shared_ptr<const PartEvaluation>& published) {
            return published && published->snapshot == evaluation->snapshot && published->mesh;
        };
        if (meshedOf(latest_)) return latest_;
        const auto found =
            std::find_if(kept_.begin(), kept_.end(), [&](const Entry& entry) { return meshedOf(entry.evaluation); });
        return found != kept_.end() ? found->evaluation : nullptr;
    };
    {
        const std::lock_guard lock(mutex_);
        if (std::shared_ptr<const PartEvaluation> meshed = meshedForm()) return meshed;
    }
    auto meshed = std::make_shared<PartEvaluation>(*evaluation);
    meshed->mesh = std::make_shared<const Mesh>(
        tessellate(evaluation->snapshot, TriangulationQuality::standard, false, cancellation));
    const std::lock_guard lock(mutex_);
    if (std::shared_ptr<const PartEvaluation> earlier = meshedForm()) return earlier;
    // Published only over the evaluation it was made from: a newer one stays.
    if (latest_ == evaluation) setLatest(meshed);
    for (Entry& entry : kept_) {
        if (entry.evaluation == evaluation) entry.evaluation = meshed;
    }
    return meshed;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::evaluateWithMesh(const DOdi::PartV1_0& part) {
    return withStandardMesh(evaluate(part));
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::ready(const DOdi::PartV1_0& part) {
    const std::optional<DOdi::FeatureHash> hash = part.computeFeatureHash();
    const std::lock_guard lock(mutex_);
    return kept(hash, part);
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::readyOrLater(const DOdi::PartV1_0& part) {
    const std::optional<DOdi::FeatureHash> hash = part.computeFeatureHash();
    std::pair<DOdi::FeatureHash, Profiles> key;
    {
        const std::lock_guard lock(mutex_);
        if (std::shared_ptr<const PartEvaluation> found = kept(hash, part)) return found;
        // Features without a hash are never kept: asking for them would evaluate them again and again.
        if (!hash) return nullptr;
        key = {*hash, part.cache.featureProfiles};
        const bool underway = std::any_of(underway_.begin(), underway_.end(), [&](const auto& task) {
            return task->hash == key.first && task->profiles == key.second;
        });
        if (underway || std::find(asked_.begin(), asked_.end(), key) != asked_.end()) return nullptr;
        asked_.push_back(key);
        forgetFinishedTasks();
    }
    // Started outside the lock: a pool without workers runs it at once, here.
    DetachedTask task = pool_.detach(
        [this, part, key](const CancellationToken& token) {
            try {
                evaluate(part, token);
            } catch (...) {
                // Cancelled with the service, or out of memory: nobody waits for it.
            }
            const std::lock_guard lock(mutex_);
            std::erase(asked_, key);
        },
        TaskPriority::medium);
    const std::lock_guard lock(mutex_);
    background_.push_back(std::move(task));
    return nullptr;
}

DetachedTask PartEvaluationService::show(DisplayRequest request) {
    const auto requested = std::chrono::steady_clock::now();
    auto parts = std::make_shared<const std::vector<DisplayPart>>(std::move(request.parts));
    auto shared = std::make_shared<std::vector<SharedEvaluation>>(parts->size());
    const std::size_t count = parts->size();
    // One display at a time: what was shown before stops at its passes' next checkpoints.
    // A part shown as stored hands over its stored mesh in its finer passes at once, while its
    // preview pass tessellates the stored shape: that coarse pass waits until the view shows the
    // part (when the request says where the view tells it), so that it never takes the cores from
    // the first picture of a reopened file, the stored mesh; else it runs after the finer passes.
    std::vector<bool> stored(count);
    for (std::size_t index = 0; index < count; ++index) {
        const DOdi::PartV1_0& part = *(*parts)[index].part;
        const DOdi::DocCache& cache = part.cache;
        // The feature hash only where a B-rep and a mesh are stored at all.
        const bool hashMatch = cache.cachedBRep && cache.cachedMesh && cache.holdsGeometryFor(part.computeFeatureHash());
        stored[index] = showsAsStored(cache, hashMatch, request.uvPreview);
    }
    const std::lock_guard displaying(displayMutex_);
    if (display_) display_->cancel();
    if (shown_) {
        // Its held passes, cancelled with it, never start now; the ones started are waited for with
        // the service.
        std::vector<DetachedTask> started = shown_->close();
        const std::lock_guard lock(mutex_);
        background_.insert(background_.end(), started.begin(), started.end());
    }
    shown_ = request.shown;
    DetachedTask task = startDisplayPasses(
        pool_, count, std::move(request.passes), request.hook,
        [this, parts, shared, requested, uvPreview = request.uvPreview, hook = request.hook](
            std::size_t index, TriangulationQuality quality, const CancellationToken& token) {
            const double scheduling = secondsSince(requested);
            DisplayedPass pass = makePass((*parts)[index], (*shared)[index], quality, uvPreview, hook, token);
            pass.scheduling = scheduling;
            return pass;
        },
        [deliver = std::move(request.deliver)](std::size_t index, TriangulationQuality, DisplayedPass pass,
                                               const CancellationToken& token) {
            if (deliver) deliver(index, std::move(pass), token);
        },
        [parts, fail = std::move(request.fail)](std::size_t index, TriangulationQuality quality,
                                                std::exception_ptr error, const CancellationToken& token) {
            if (fail) fail(index, (*parts)[index], quality, std::move(error), token);
        },
        [stored = std::move(stored)](std::size_t index, TriangulationQuality quality) {
            if (!stored[index]) return PassSchedule{passPriority(quality)};
            if (quality != TriangulationQuality::preview) return PassSchedule{TaskPriority::medium};
            return PassSchedule{TaskPriority::low, true};
        },
        request.shown);
    display_ = task;
    const std::lock_guard lock(mutex_);
    forgetFinishedTasks();
    background_.push_back(task);
    return task;
}

DisplayedPass PartEvaluationService::makePass(const DisplayPart& part, SharedEvaluation& shared,
                                              TriangulationQuality quality, bool uvPreview, const CheckpointHook& hook,
                                              const CancellationToken& cancellation) {
    const auto checkpoint = [&](RefreshCheckpoint point) {
        if (hook) hook(quality, point);
        cancellation.throwIfCancelled();
    };
    checkpoint(RefreshCheckpoint::beforeEvaluate);
    DisplayedPass pass;
    pass.part = part.part;
    pass.key = part.key;
    pass.quality = quality;
    const DOdi::DocCache& cache = part.part->cache;
    const bool hashMatch = cache.holdsGeometryFor(part.part->computeFeatureHash());
    const std::string name(qualityName(quality));
    PlatformLog::console("[CACHE] " + name + " | hasHash=" + flag(cache.featureHash.has_value()) +
                         " hashMatch=" + flag(hashMatch) + " hasBRep=" + flag(cache.cachedBRep != nullptr) +
                         " hasMesh=" + flag(cache.cachedMesh != nullptr) + " uvDebug=" + flag(uvPreview));
    if (showsAsStored(cache, hashMatch, uvPreview)) {
        pass.faceCount = static_cast<int64_t>(cache.cachedBRep->faces().size());
        pass.snapshot = cache.cachedBRep;
        if (quality == TriangulationQuality::preview) {
            // The stored mesh is as fine as a standard pass, so the view would have no coarse mesh to
            // draw while the camera moves, and orbiting a reopened part would cost a fine mesh's
            // frames. The stored shape is tessellated coarsely instead, nothing evaluated; the finer
            // passes show the stored mesh meanwhile.
            PlatformLog::console("[CACHE] HIT (" + name + ") — skipping evaluate, triangulating the cached " +
                                 std::to_string(pass.faceCount) + " faces");
            const auto triangulating = std::chrono::steady_clock::now();
            pass.mesh = std::make_shared<const Mesh>(tessellate(cache.cachedBRep, quality, false, cancellation));
            pass.triTime = secondsSince(triangulating);
            checkpoint(RefreshCheckpoint::afterTriangulate);
            return pass;
        }
        PlatformLog::console("[CACHE] HIT (" + name + ") — skipping evaluate + triangulate, using cached " +
                             std::to_string(cache.cachedMesh->vertices.size()) + " verts, " +
                             std::to_string(pass.faceCount) + " faces");
        pass.mesh = cache.cachedMesh;
        return pass;
    }
    PlatformLog::console("[CACHE] MISS (" + name + ") — evaluating + triangulating");
    const auto evaluating = std::chrono::steady_clock::now();
    std::shared_ptr<const PartEvaluation> evaluation = sharedEvaluation(*part.part, shared, cancellation);
    if (evaluation->error) std::rethrow_exception(evaluation->error);
    pass.evalTime = secondsSince(evaluating);
    checkpoint(RefreshCheckpoint::afterEvaluate);
    const auto triangulating = std::chrono::steady_clock::now();
    if (quality == TriangulationQuality::standard && !uvPreview) {
        evaluation = withStandardMesh(evaluation, cancellation);
        pass.mesh = evaluation->mesh;
    } else {
        pass.mesh = std::make_shared<const Mesh>(tessellate(evaluation->snapshot, quality, uvPreview, cancellation));
    }
    pass.triTime = secondsSince(triangulating);
    checkpoint(RefreshCheckpoint::afterTriangulate);
    pass.snapshot = evaluation->snapshot;
    pass.faceCount = static_cast<int64_t>(evaluation->snapshot->faces().size());
    return pass;
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::sharedEvaluation(
    const DOdi::PartV1_0& part, SharedEvaluation& shared, const CancellationToken& cancellation) {
    {
        std::unique_lock lock(shared.mutex);
        // The pass asking may be held in a long feature; a superseded pass waiting for it frees its
        // worker at once.
        waitUnlessCancelled(shared.answered, lock, cancellation,
                            [&] { return shared.answer || !shared.asking; });
        if (shared.answer) return shared.answer;
        shared.asking = true;
    }
    const auto answer = [&](std::shared_ptr<const PartEvaluation> evaluation) {
        {
            const std::lock_guard lock(shared.mutex);
            shared.answer = std::move(evaluation);
            shared.asking = false;
        }
        shared.answered.notify_all();
    };
    std::shared_ptr<const PartEvaluation> evaluation;
    try {
        evaluation = evaluate(part, cancellation);
    } catch (...) {
        // Cancelled, or out of memory: no answer, and a waiter not cancelled asks in its turn.
        answer(nullptr);
        throw;
    }
    answer(evaluation);
    return evaluation;
}

Mesh PartEvaluationService::tessellate(const std::shared_ptr<const BRepSnapshot>& snapshot, TriangulationQuality quality,
                                      bool uvPreview, const CancellationToken& cancellation) {
    const auto slot = static_cast<std::size_t>(quality);
    std::shared_ptr<const Triangulation::KeptFaceMeshes> previous;
    {
        const std::lock_guard lock(mutex_);
        previous = keptFaceMeshes_.at(slot);
    }
    Triangulation::ReusingTessellation made =
        Triangulation::triangulateReusing(snapshot, displayPassOptions(quality, uvPreview), previous.get(), cancellation);
    const std::lock_guard lock(mutex_);
    keptFaceMeshes_.at(slot) = made.mesh.vertices.size() <= keptFaceMeshVertices ? std::move(made.kept) : nullptr;
    return std::move(made.mesh);
}

std::shared_ptr<const PartEvaluation> PartEvaluationService::latest() const {
    const std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace zintrel
