#include "SharedUIModel/FileSessions/FileRegistry.hpp"

#include <unistd.h>

#include "ZintrelCore/Document/Materials.hpp"
#include "ZintrelCore/Files/FileIdentity.hpp"

namespace zintrel {

namespace fs = std::filesystem;

FileRegistryError::FileRegistryError(Case value)
    : ZintrelError("Only part documents can be opened directly via FileRegistry"), value_(value) {}

FileRegistry::FileRegistry(Configuration configuration) {
    services_.main = std::move(configuration.main);
    services_.clock = configuration.clock;
    services_.lockManager = FileLockManager(configuration.clock, std::move(configuration.processProbe));
    services_.sessionId = UUID::random().uuidString();
    services_.processId = configuration.processId != 0 ? configuration.processId : static_cast<std::int64_t>(::getpid());
}

fs::path FileRegistry::key(const fs::path& url) {
    std::error_code error;
    const fs::path absolute = fs::absolute(url, error);
    return (error ? url : absolute).lexically_normal();
}

std::shared_ptr<OpenFileSession> FileRegistry::find(const fs::path& url) const {
    if (const auto found = sessions_.find(key(url)); found != sessions_.end()) return found->second;
    // Another spelling of a filed file: a linked folder, a link to the file, a second hard link.
    // Identities are compared afresh each time, since every save makes a new file.
    const std::optional<FileIdentity> identity = FileIdentity::of(url);
    std::optional<fs::path> canonical;
    for (const auto& [filed, session] : sessions_) {
        const std::optional<fs::path>& path = session->filePath();
        if (!path) continue;
        if (identity) {
            if (const auto other = FileIdentity::of(*path)) {
                if (other->sameFile(*identity)) return session;
                continue;
            }
        }
        // A file not on disk (not yet, or no longer) is known by where it lies.
        if (!canonical) canonical = canonicalPath(url);
        if (canonicalPath(*path) == *canonical) return session;
    }
    return nullptr;
}

void FileRegistry::open(const fs::path& url, Completion<std::shared_ptr<OpenFileSession>> done) {
    if (const std::shared_ptr<OpenFileSession> session = find(url)) {
        session->adjustReferenceCount(1);
        services_.main->post([session, done = std::move(done)] { done(session, nullptr); });
        return;
    }
    auto actor = std::make_shared<FileIOActor>();
    auto worker = std::make_shared<SerialWorker>(services_.main);
    // The completion keeps the worker until it has run; the worker is then released on this thread.
    worker->submit([actor, url] { return actor->load(url); },
                   [this, alive = std::weak_ptr<int>(lifetime_), url, worker, done = std::move(done)](
                       std::optional<FileIOActor::LoadResult> loaded, std::exception_ptr error) {
                       if (alive.expired()) return;
                       if (error) {
                           done(std::nullopt, error);
                           return;
                       }
                       opened(url, std::move(*loaded), done);
                   });
}

void FileRegistry::opened(const fs::path& url, FileIOActor::LoadResult loaded,
                          const Completion<std::shared_ptr<OpenFileSession>>& done) {
    const fs::path filed = key(url);
    // Another open of the file may have finished while this one read it.
    if (const std::shared_ptr<OpenFileSession> found = find(url)) {
        found->adjustReferenceCount(1);
        done(found, nullptr);
        return;
    }
    const auto* part = std::get_if<DOdi::PartV1_0>(&loaded.document.content);
    if (part == nullptr) {
        done(std::nullopt, std::make_exception_ptr(FileRegistryError(FileRegistryError::UnsupportedDocumentType{})));
        return;
    }
    auto session = OpenFileSession::create(*part, url, services_);
    session->noteLoadedFile(loaded.file, loaded.payloadCrc);
    session->setDocument(std::move(loaded.document));
    sessions_[filed] = session;
    session->startEditingOrFollowing();
    done(session, nullptr);
}

std::shared_ptr<OpenFileSession> FileRegistry::createUnsaved(const std::string& name) {
    DOdi::PartV1_0 part(UUID::random(), name, {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{std::string(MaterialDatabase::defaultMaterialId), std::nullopt});
    auto session = OpenFileSession::create(std::move(part), std::nullopt, services_);
    session->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata(name, services_.clock()), session->part()});
    unsavedSessions_[session->id()] = session;
    return session;
}

void FileRegistry::close(const std::shared_ptr<OpenFileSession>& session, UntitledWork untitledWork) {
    session->adjustReferenceCount(-1);
    if (session->referenceCount() > 0) return;
    if (untitledWork == UntitledWork::discard && !session->filePath()) session->discardAutoSave();
    // Closing the last window must not lose the edits of the last 0.3 s: they are written first,
    // and the lock goes only after them.
    if (!session->isReadOnly() && session->filePath() && session->hasUnsavedChanges()) {
        session->flushAutoSave([this, alive = std::weak_ptr<int>(lifetime_), session](std::exception_ptr) {
            if (session->referenceCount() > 0) return;
            // Stopped (its lock released) even when the registry has gone meanwhile: nobody else
            // would stop it.
            session->stopAll();
            if (!alive.expired()) forget(session);
        });
        return;
    }
    session->stopAll();
    forget(session);
}

void FileRegistry::forget(const std::shared_ptr<OpenFileSession>& session) {
    // Only this session's entries: another one filed under the path since must stay findable.
    std::erase_if(sessions_, [&session](const auto& entry) { return entry.second == session; });
    unsavedSessions_.erase(session->id());
}

void FileRegistry::registerSession(const std::shared_ptr<OpenFileSession>& session, const fs::path& url) {
    unsavedSessions_.erase(session->id());
    const fs::path filed = key(url);
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second == session && entry.first != filed; });
    sessions_[filed] = session;
}

std::shared_ptr<OpenFileSession> FileRegistry::session(const fs::path& url) const { return find(url); }

bool FileRegistry::isOpen(const fs::path& url) const { return find(url) != nullptr; }

std::vector<fs::path> FileRegistry::openURLs() const {
    std::vector<fs::path> urls;
    for (const auto& [filed, session] : sessions_) {
        if (const auto& path = session->filePath()) urls.push_back(*path);
    }
    return urls;
}

void FileRegistry::removeAll() {
    for (const auto& [filed, session] : sessions_) session->stopAll();
    for (const auto& [id, session] : unsavedSessions_) session->stopAll();
    sessions_.clear();
    unsavedSessions_.clear();
}

}  // namespace zintrel
