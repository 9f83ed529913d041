// The file sessions that the editor hub's fuzz targets give a window over a decoded document: each
// without a file and on one manual main executor (its work runs only when the target says), and the
// links of an assembly answered by sessions: every linked assembly by the same document again (so
// the file is linked into itself, at every depth), every linked part by a part of the tree.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel::fuzzing {

class HubSessions {
public:
    // How many links get a session (each has a worker thread), so that one input stays quick.
    static constexpr std::size_t maximumLinkedSessions = 16;

    HubSessions() {
        services_.main = main_;
        services_.sessionId = "FUZZ";
    }
    HubSessions(const HubSessions&) = delete;
    HubSessions& operator=(const HubSessions&) = delete;

    // A window's hub, of a process of its own whose file registry runs on the same executor.
    std::shared_ptr<EditorHub> window() const {
        return EditorHub::create(std::make_shared<EditorProcess>(FileRegistry::Configuration{main_}));
    }

    // The part a session shows when the tree has none to give it.
    const DOdi::PartV1_0& placeholder() const { return placeholder_; }

    // A session of `part` holding `content` as its document.
    std::shared_ptr<OpenFileSession> open(const DOdi::PartV1_0& part, std::optional<DOdi::DocumentV1_0> content) {
        auto made = OpenFileSession::create(part, std::nullopt, services_);
        made->setDocument(std::move(content));
        sessions_.push_back(made);
        return made;
    }

    // Sessions for the links, one per linked id and at most `maximumLinkedSessions`, assemblies first:
    // a linked assembly gets `document`, a linked part `linkedPart` (the placeholder without one).
    LinkedSessions answer(const DOdi::DocumentV1_0& document, const std::vector<const DOdi::FileReference*>& assemblyLinks,
                          const std::vector<const DOdi::FileReference*>& partLinks, const DOdi::PartV1_0* linkedPart) {
        LinkedSessions linked;
        for (const DOdi::FileReference* link : assemblyLinks) {
            if (linked.size() < maximumLinkedSessions && !linked.contains(link->partId))
                linked[link->partId] = open(placeholder_, document);
        }
        for (const DOdi::FileReference* link : partLinks) {
            if (linked.size() < maximumLinkedSessions && !linked.contains(link->partId))
                linked[link->partId] = open(linkedPart ? *linkedPart : placeholder_, std::nullopt);
        }
        return linked;
    }

    // Stops every session's work and runs what that leaves for the main thread.
    void stopAll() {
        for (const auto& session : sessions_) session->stopAll();
        main_->runReady();
    }

private:
    std::shared_ptr<ManualExecutor> main_ = std::make_shared<ManualExecutor>();
    SessionServices services_;
    const DOdi::PartV1_0 placeholder_{UUID(), "Placeholder", {}, {}, DOdi::UnitSystem::mmgs, {}};
    std::vector<std::shared_ptr<OpenFileSession>> sessions_;
};

}  // namespace zintrel::fuzzing
