// File work the hub starts for one request (opening a document, a linked file, linking a file):
// each runs on a serial worker of its own, made for it and kept until its completion has run on
// the main thread, so that slow files never wait for one another. And the sessions the window
// builds of what such work read. The main thread's executor and the sessions' services are the
// window's file registry's, handed in by the caller.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel::editorhub {

// Runs `job` on a new worker and hands its result to `done` on `main`.
template <class Job, class Done>
void runOnOwnWorker(const std::shared_ptr<MainExecutor>& main, Job job, Done done) {
    auto worker = std::make_shared<SerialWorker>(main);
    // The completion holds the worker; it is released on the main thread once the job has ended.
    worker->submit(std::move(job), [worker, done = std::move(done)](auto&&... results) mutable {
        done(std::forward<decltype(results)>(results)...);
    });
}

// Loads a document file on a file actor and worker of its own.
inline void loadOnOwnWorker(const std::shared_ptr<MainExecutor>& main, const std::filesystem::path& url,
                            Completion<FileIOActor::LoadResult> done) {
    auto actor = std::make_shared<FileIOActor>();
    runOnOwnWorker(main, [actor, url] { return actor->load(url); }, std::move(done));
}

// A new empty part with the default material.
inline DOdi::PartV1_0 newEmptyPart(std::string name) {
    return DOdi::PartV1_0(UUID::random(), std::move(name), {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                          DOdi::PartProperties{std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
}

// A session the window builds itself (an assembly, a linked file): not registered, no lock; it
// runs on the registry's services, so it shares this run's lock identity.
inline std::shared_ptr<OpenFileSession> makeSession(const FileRegistry& files, DOdi::PartV1_0 part,
                                                    std::optional<std::filesystem::path> path,
                                                    std::optional<DOdi::DocumentV1_0> document) {
    auto session = OpenFileSession::create(std::move(part), std::move(path), files.services());
    if (document) session->setDocument(std::move(document));
    return session;
}

}  // namespace zintrel::editorhub
