// File work the hub starts for one request (opening a document, a linked file, linking a file):
// each runs on a serial worker of its own, made for it and kept until its completion has run on
// the main thread, so that slow files never wait for one another.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Concurrency/SerialWorker.hpp"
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

}  // namespace zintrel::editorhub
