// The one owner of "evaluate the part" in a window: the part's features made into a B-rep, and that
// B-rep tessellated at the view's standard settings, kept by the feature hash for the parts last
// asked for, and the latest result published with what went wrong when it could not be made. It
// also makes what the window shows, pass by pass (show: the hub asks it, the document scene keeps
// what it hands over); face picking, the export and the overlay read it too instead of evaluating
// on their own.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Concurrency/WorkerPool.hpp"
#include "ZintrelCore/Document/PartEvaluator.hpp"
#include "ZintrelCore/Tessellation/FaceMeshReuse.hpp"

namespace zintrel {

class PartEvaluationService final : public PartEvaluator {
public:
    // What the service makes of a part outside its lock: an evaluation, or the store of the
    // geometry the part stores.
    enum class Work { evaluation, storedGeometry };
    // Called on the caller's thread just before the work begins, for tests that count the work or
    // hold it there.
    using WorkHook = std::function<void(Work, const DOdi::PartV1_0&)>;

    // What the checkpoints kept hold at the most, in records of the store (vertices, edges, faces,
    // curves and the rest): beyond it the ones used longest ago go, which are the ones furthest
    // from the end of the parts edited longest ago. A drilled plate's store holds 610 to 780 bytes
    // of heap a record (BM_CheckpointBytesPerRecord), so some 150 to 200 MB; a plate with 100 holes
    // keeps about 27,000 records of checkpoints. The last one kept stays whatever its size.
    static constexpr std::size_t defaultCheckpointRecordBudget = 250'000;
    // The largest tessellation whose face meshes are kept for the next one (some 100 bytes a vertex).
    static constexpr std::size_t keptFaceMeshVertices = 500'000;

    struct Settings {
        WorkHook hook;
        std::size_t checkpointRecordBudget = defaultCheckpointRecordBudget;
        // Carries each publication to published(); without one published() stays null.
        std::shared_ptr<MainExecutor> mainThread;
        // Where work asked for in the background runs; the process's shared pool when null. It
        // must outlive the service.
        WorkerPool* pool = nullptr;
    };

    explicit PartEvaluationService(Settings settings);
    explicit PartEvaluationService(WorkHook hook = {}, std::size_t checkpointRecordBudget = defaultCheckpointRecordBudget)
        : PartEvaluationService(Settings{std::move(hook), checkpointRecordBudget, nullptr, nullptr}) {}
    // Cancels the work it runs in the background and waits for it.
    ~PartEvaluationService() override;
    PartEvaluationService(const PartEvaluationService&) = delete;
    PartEvaluationService& operator=(const PartEvaluationService&) = delete;

    // How many evaluations are kept, the most recently asked for: a window shows one part or one
    // assembly, whose refresh asks for every part it shows, so the parts on screen stay kept
    // while edits of a part and parts no longer shown fall off; an assembly of more distinct
    // parts than this has them evaluated at each refresh, as with none kept.
    static constexpr std::size_t keptEvaluations = 8;

    // The part evaluated: the kept result made from the part's features (by their hash) and the
    // profiles cached for them, published as the latest again; else what another caller has
    // under way for the same features, waited for; else, made now outside the lock, the geometry
    // the part stores for those features (its cached B-rep and mesh, as a file brings them)
    // without evaluating, or the part evaluated. Published as the latest, and kept, unless the
    // token is cancelled; one begun before the latest is kept without displacing it. A failing
    // evaluation is published too, with its error; nothing here throws what the evaluation throws.
    std::shared_ptr<const PartEvaluation> evaluate(const DOdi::PartV1_0& part,
                                                   const CancellationToken& cancellation = CancellationToken()) override;
    // The evaluation's mesh, made from a store of its own (other threads may read the evaluation's
    // meanwhile) and published (latest and kept) over the evaluation it was made from only, so a
    // changed part is never served an older mesh. Two callers asking at once for the same mesh may
    // both make it.
    std::shared_ptr<const PartEvaluation> withStandardMesh(
        const std::shared_ptr<const PartEvaluation>& evaluation,
        const CancellationToken& cancellation = CancellationToken()) override;
    // evaluate, then withStandardMesh.
    std::shared_ptr<const PartEvaluation> evaluateWithMesh(const DOdi::PartV1_0& part);
    std::shared_ptr<const PartEvaluation> latest() const override;
    // The kept evaluation made from what the part would be evaluated from; no stored geometry is
    // read, nothing under way waited for.
    std::shared_ptr<const PartEvaluation> ready(const DOdi::PartV1_0& part) override;
    // The evaluation when it is ready, as ready() gives it; else null, and the part's evaluation is
    // asked for on the pool (unless one for the same features is under way or asked for already),
    // whose publication tells the caller when it is there. Never waits, and never evaluates on the
    // calling thread (but on a pool without workers): for the main thread, which must show what it
    // has at once. Features without a hash are never kept, so they stay null and are not asked for.
    std::shared_ptr<const PartEvaluation> readyOrLater(const DOdi::PartV1_0& part);
    const ObservableProperty<std::shared_ptr<const PartEvaluation>>& published() const override {
        return publication_->value;
    }
    // Runs on the pool given in the settings. A part storing geometry for its features as they are
    // (and not in the UV preview) is shown as it stores it, nothing evaluated: its finer passes hand
    // over the stored mesh, and its preview pass tessellates the stored B-rep, held until the view
    // shows the part when the request has it tell (`shown`); the "[CACHE]" lines tell which.
    DetachedTask show(DisplayRequest request) override;
    // How many checkpoints are kept, and the records they hold (each counted whole, though
    // neighbours may share maps).
    struct CheckpointUse {
        std::size_t count = 0;
        std::size_t records = 0;
    };
    CheckpointUse keptCheckpoints() const;

private:
    using Profiles = std::map<UUID, DOdi::DocCache::CachedFeatureProfile>;
    struct Entry {
        std::shared_ptr<const PartEvaluation> evaluation;
        // The profiles the evaluation read: the feature hash leaves them out.
        Profiles profiles;
        // When its evaluation was begun, in the order of this service's evaluations.
        uint64_t order = 0;
    };
    // An evaluation under way, which later callers asking for the same features wait for.
    struct Underway {
        DOdi::FeatureHash hash;
        Profiles profiles;
        uint64_t order;
        std::shared_future<std::shared_ptr<const PartEvaluation>> result;
    };

    // A checkpoint kept under its key, the most recently used first.
    struct KeptCheckpoint {
        std::uint64_t key;
        std::shared_ptr<const DOdi::EvaluationCheckpoint> checkpoint;
        std::size_t records;
    };

    // The part's stored geometry as an evaluation when it stores any for `hash`, else the part
    // evaluated; the hook called first. Never with the lock held. Throws CancellationError.
    std::shared_ptr<const PartEvaluation> make(const DOdi::PartV1_0& part, const std::optional<DOdi::FeatureHash>& hash,
                                               const CancellationToken& cancellation);
    // The part evaluated from the latest checkpoint of its solid features kept, keeping the
    // checkpoints it passes that checkpointWanted asks for; its error held, never thrown (but
    // CancellationError). Without the lock.
    std::shared_ptr<const PartEvaluation> evaluateNow(const DOdi::PartV1_0& part,
                                                      const std::optional<DOdi::FeatureHash>& hash,
                                                      const CancellationToken& cancellation);
    // Whether to keep the checkpoint after solid feature `index` of `count`.
    static bool checkpointWanted(std::size_t index, std::size_t count);
    // Takes the lock: the kept checkpoint after the most solid features whose key is the part's
    // there (`keys` are the part's solidFeatureKeys), made the most recently used; null for none.
    std::shared_ptr<const DOdi::EvaluationCheckpoint> resumePoint(const std::vector<std::uint64_t>& keys);
    // Takes the lock: keeps the checkpoint under its key as the most recently used, letting go of
    // the ones used longest ago beyond the budget.
    void keepCheckpoint(std::uint64_t key, std::shared_ptr<const DOdi::EvaluationCheckpoint> checkpoint);
    // Whether `entry` was made from what `part` would be evaluated from.
    static bool serves(const Entry& entry, const std::optional<DOdi::FeatureHash>& hash, const DOdi::PartV1_0& part);
    // With the lock held: the kept evaluation made from what `part` would be evaluated from,
    // made the most recently asked for and the latest; null when none is kept.
    std::shared_ptr<const PartEvaluation> kept(const std::optional<DOdi::FeatureHash>& hash,
                                               const DOdi::PartV1_0& part);
    // With the lock held: makes `entry` the latest unless one begun later is, and keeps it as the
    // most recently asked for (not features without a hash, which nothing can match).
    void publish(Entry entry);
    // With the lock held: makes the evaluation the latest and sends it on to published().
    void setLatest(std::shared_ptr<const PartEvaluation> evaluation);

    // What the main thread follows, shared with the tasks that carry publications there, which
    // find it gone with the service.
    struct Publication {
        ObservableProperty<std::shared_ptr<const PartEvaluation>> value;
        // The number of the publication the value holds (main thread only).
        uint64_t number = 0;
    };

    // Forgets the finished tasks of background_. With the lock held.
    void forgetFinishedTasks();
    // The evaluation a display's passes of one part share: the first to ask gets it, the others
    // wait for that answer, each until its own token is cancelled. A cancelled answer is not kept:
    // a waiter not cancelled asks in its turn.
    struct SharedEvaluation {
        std::mutex mutex;
        std::condition_variable answered;
        // A pass is asking for the evaluation, outside the mutex.
        bool asking = false;
        std::shared_ptr<const PartEvaluation> answer;
    };
    // The part's evaluation shared by a display's passes, asked for as `evaluate` asks by the first
    // pass and waited for by the others. Throws CancellationError when the caller's token is
    // cancelled, whether it asks or waits.
    std::shared_ptr<const PartEvaluation> sharedEvaluation(const DOdi::PartV1_0& part,
                                                           SharedEvaluation& shared,
                                                           const CancellationToken& cancellation);
    // The B-rep tessellated at the pass's settings, each face whose records hold what a face of the
    // last tessellation at those settings held taken from it (a drag of the last feature's value
    // meshes the faces it changed), and this tessellation kept for the next. Outside the lock.
    Mesh tessellate(const std::shared_ptr<const BRepSnapshot>& snapshot, TriangulationQuality quality, bool uvPreview,
                    const CancellationToken& cancellation);
    // One pass of a display. Throws CancellationError, the evaluation's error or the tessellation's.
    DisplayedPass makePass(const DisplayPart& part, SharedEvaluation& shared, TriangulationQuality quality,
                           bool uvPreview, const CheckpointHook& hook, const CancellationToken& cancellation);

    const WorkHook hook_;
    WorkerPool& pool_;
    mutable std::mutex mutex_;
    std::shared_ptr<const PartEvaluation> latest_;
    // When the latest was asked for, in the order of this service's requests.
    uint64_t latestOrder_ = 0;
    // Most recently asked for first; at most keptEvaluations, none without a feature hash.
    std::list<Entry> kept_;
    std::vector<std::shared_ptr<const Underway>> underway_;
    // The features whose evaluation readyOrLater asked for and that have not been published yet.
    std::vector<std::pair<DOdi::FeatureHash, Profiles>> asked_;
    // The tasks it runs in the background, which the destructor cancels and waits for.
    std::vector<DetachedTask> background_;
    // The face meshes of the last tessellation at each quality (a UV preview's replacing its pass's),
    // kept below keptFaceMeshVertices vertices: they hold twice the mesh in double precision.
    std::array<std::shared_ptr<const Triangulation::KeptFaceMeshes>, 4> keptFaceMeshes_;
    // The display shown last, which the next one supersedes; under displayMutex_, which the passes
    // never take (a pool without workers runs them at once, in show).
    std::mutex displayMutex_;
    std::optional<DetachedTask> display_;
    // Where the view of the display shown last tells which parts it shows (null when it does not).
    std::shared_ptr<ShownParts> shown_;
    uint64_t evaluationsBegun_ = 0;
    const std::size_t checkpointRecordBudget_;
    const std::shared_ptr<MainExecutor> mainThread_;
    const std::shared_ptr<Publication> publication_ = std::make_shared<Publication>();
    uint64_t publications_ = 0;
    std::list<KeptCheckpoint> checkpoints_;
    std::unordered_map<std::uint64_t, std::list<KeptCheckpoint>::iterator> checkpointIndex_;
    std::size_t checkpointRecords_ = 0;
};

}  // namespace zintrel
