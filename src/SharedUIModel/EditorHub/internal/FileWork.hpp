// File work the hub starts for one request (opening a document, a linked file, linking a file):
// each runs on a serial worker of its own, made for it and kept until its completion has run on
// the main thread, so that slow files never wait for one another. And the sessions the window
// builds of what such work read.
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

// Runs `job` on a new worker and hands its result to `done` on the registry's main executor.
template <class Job, class Done>
void runOnOwnWorker(Job job, Done done) {
    auto worker = std::make_shared<SerialWorker>(FileRegistry::shared().services().main);
    // The completion holds the worker; it is released on the main thread once the job has ended.
    worker->submit(std::move(job), [worker, done = std::move(done)](auto&&... results) mutable {
        done(std::forward<decltype(results)>(results)...);
    });
}

// Loads a document file on a file actor and worker of its own.
inline void loadOnOwnWorker(const std::filesystem::path& url, Completion<FileIOActor::LoadResult> done) {
    auto actor = std::make_shared<FileIOActor>();
    runOnOwnWorker([actor, url] { return actor->load(url); }, std::move(done));
}

// A new empty part with the default material.
inline DOdi::PartV1_0 newEmptyPart(std::string name) {
    return DOdi::PartV1_0(UUID::random(), std::move(name), {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                          DOdi::PartProperties{std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
}

// A session the window builds itself (an assembly, a linked file): not registered, no lock.
inline std::shared_ptr<OpenFileSession> makeSession(DOdi::PartV1_0 part, std::optional<std::filesystem::path> path,
                                                    std::optional<DOdi::DocumentV1_0> document) {
    auto session = OpenFileSession::create(std::move(part), std::move(path), FileRegistry::shared().services());
    if (document) session->setDocument(std::move(document));
    return session;
}

}  // namespace zintrel::editorhub
