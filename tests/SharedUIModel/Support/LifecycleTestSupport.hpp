// Helpers of the tests of a window's document on disk: a hub fixture whose process's registry runs
// on its manual executor (with a wall clock that follows the virtual time), waiting for the hub's
// completions, and the folder of linked files the lifecycle tests open:
//
//   asm.zassembly     "Main Assembly": links parts\bracket.zpart (a backslash), sub/frame.zassembly,
//                     shaft.zpart by its absolute path, and the absent gone.zpart
//   parts/bracket.zpart
//   sub/frame.zassembly  links wheel.zpart, so sub/wheel.zpart
//   sub/wheel.zpart
//   shaft.zpart
#pragma once

#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "Support/HubTestSupport.hpp"

namespace zintrel::hubtest {

// The error of a completion as the type asked for; none for no error or another type.
template <class Error>
std::optional<Error> caught(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Error& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

class LifecycleFixture : public HubFixture {
protected:
    // Today in whole seconds (lock files keep whole seconds), so that locks of other processes,
    // stamped with the real time, are judged as they would be.
    const Date origin = Date(std::floor(Date::now().timeIntervalSinceReferenceDate()));

    LifecycleFixture() {
        process = std::make_shared<EditorProcess>(FileRegistry::Configuration{main, main->wallClock(origin)});
        executorOwners_ = main.use_count();
    }
    ~LifecycleFixture() override {
        // Every window lets go of its files: a session a window built itself (an assembly, a
        // linked file) and its pending auto-save would otherwise keep each other alive. The windows,
        // the sessions the test made and the process with its registry (both follow the executor)
        // go, and what they still had in flight (a linked file's load, the auto-save a close
        // flushes) is awaited.
        process->setIsTerminating(true);
        for (const auto& window : hubs_) window->windowDocuments().closeSession();
        hubs_.clear();
        stopSessions();
        process->fileRegistry().removeAll();
        process.reset();
        main->runReady();
        sessiontest::awaitExecutorOwners(main, executorOwners_);
    }

    // A window kept until the end of the test, when it is closed.
    std::shared_ptr<EditorHub> hub() {
        hubs_.push_back(HubFixture::hub());
        return hubs_.back();
    }

    FileRegistry& registry() { return process->fileRegistry(); }

    void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(main->runUntil(done, std::chrono::seconds(20))); }

    // Runs a hub operation with a completion and waits for it; its error, if any.
    template <class Operation>
    std::exception_ptr wait(Operation&& operation) {
        bool answered = false;
        std::exception_ptr failure;
        std::forward<Operation>(operation)([&](std::exception_ptr error) {
            answered = true;
            failure = error;
        });
        EXPECT_TRUE(main->runUntil([&] { return answered; }, std::chrono::seconds(20)));
        return failure;
    }
    std::exception_ptr load(EditorHub& hub, const fs::path& url) {
        return wait([&](VoidCompletion done) { hub.windowDocuments().loadDocument(url, std::move(done)); });
    }
    std::exception_ptr save(EditorHub& hub, const fs::path& url) {
        return wait([&](VoidCompletion done) { hub.windowDocuments().saveDocument(url, std::move(done)); });
    }

    static void write(const fs::path& path, const DOdi::DocumentV1_0& document) {
        fs::create_directories(path.parent_path());
        FileIOActor().save(document, path);
    }
    static DOdi::DocumentV1_0 read(const fs::path& path) { return FileIOActor().load(path).document; }
    static DOdi::DocumentV1_0 partFile(const DOdi::PartV1_0& part) {
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part.name), part};
    }
    static DOdi::DocumentV1_0 assemblyFile(const std::string& name, DOdi::Assembly assembly) {
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(name), std::move(assembly)};
    }

private:
    std::vector<std::shared_ptr<EditorHub>> hubs_;
    long executorOwners_ = 0;

protected:

    // The folder of linked files described above, with the ids the tests look for.
    struct LinkedFolder {
        fs::path assemblyPath;
        DOdi::PartV1_0 bracket = part("Bracket");
        DOdi::PartV1_0 wheel = part("Wheel");
        DOdi::PartV1_0 shaft = part("Shaft");
        UUID frameKey = UUID::random();  // the partId the frame's link stores
        UUID goneKey = UUID::random();
    };
    LinkedFolder linkedFolder() {
        LinkedFolder f;
        const fs::path root = folder.path() / "project";
        write(root / "parts" / "bracket.zpart", partFile(f.bracket));
        write(root / "sub" / "wheel.zpart", partFile(f.wheel));
        write(root / "shaft.zpart", partFile(f.shaft));
        write(root / "sub" / "frame.zassembly",
              assemblyFile("Frame", DOdi::Assembly("Frame", {DOdi::AssemblyEntry::externalPart({"wheel.zpart", f.wheel.id(), std::nullopt})},
                                                   {}, {})));
        f.assemblyPath = root / "asm.zassembly";
        write(f.assemblyPath,
              assemblyFile("Main Assembly",
                           DOdi::Assembly("Main",
                                          {DOdi::AssemblyEntry::externalPart({"parts\\bracket.zpart", f.bracket.id(), std::nullopt}),
                                           DOdi::AssemblyEntry::externalAssembly({"sub/frame.zassembly", f.frameKey, std::nullopt}),
                                           DOdi::AssemblyEntry::externalPart({(root / "shaft.zpart").string(), f.shaft.id(), std::nullopt}),
                                           DOdi::AssemblyEntry::externalPart({"gone.zpart", f.goneKey, std::nullopt})},
                                          {}, {})));
        return f;
    }
};

}  // namespace zintrel::hubtest
