// Helpers of the document-file tests: a scratch folder removed afterwards, sample documents of each
// kind, a part carrying a large cached mesh, and file reading and writing in one call.
#pragma once

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Files/FileIOActor.hpp"

namespace zintrel::filestest {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zintrel-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the folder's entries, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(path_)) result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    fs::path path_;
};

inline Bytes readBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), {}));
}

inline void writeBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline DOdi::DocumentV1_0 partDocument(const std::string& name = "Test Scene") {
    return {DOdi::newDocumentMetadata(name, Date(700000000.25)), DOdi::testSceneDocument()};
}

inline DOdi::DocumentV1_0 drawingDocument() {
    return {DOdi::newDocumentMetadata("Sheet", Date(700000001.5)), DOdi::Drawing{}};
}

// An assembly with every kind of entry: inline parts, an inline sub-assembly, links to a part and
// to an assembly file, a use of a shared part, and a mate between two entries.
inline DOdi::DocumentV1_0 assemblyDocument() {
    DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    auto& assembly = std::get<DOdi::Assembly>(document.content);
    const DOdi::PartV1_0 shared = DOdi::testSimpleBoolDocument();
    assembly.sharedParts.emplace(shared.id(), shared);
    assembly.entries.push_back(DOdi::AssemblyEntry::partInstance(shared.id(), "Bolt"));
    assembly.entries.push_back(DOdi::AssemblyEntry::externalPart({"parts/wheel.zpart", UUID::random(), "Wheel"}));
    assembly.entries.push_back(DOdi::AssemblyEntry::externalAssembly({"../frame.zassembly", UUID::random(), {}}));
    DOdi::Assembly sub("Sub", {}, {}, {});
    sub.entries.push_back(DOdi::AssemblyEntry::inlinePart(DOdi::testSimpleBoolDocument()));
    assembly.entries.push_back(DOdi::AssemblyEntry::inlineAssembly(std::move(sub)));
    const UUID first = assembly.entries[0].id();
    const UUID second = assembly.entries[1].id();
    assembly.mates.emplace_back(UUID::random(), DOdi::MateKind::coaxial,
                                DOdi::GeometricReference(first, UUID::random(), DOdi::FaceSelector::extrudeSide(2)),
                                DOdi::GeometricReference(second, UUID::random(), DOdi::FaceSelector::extrudeTop()),
                                std::nullopt, true);
    return document;
}

// A part whose cache holds a mesh of the given vertex count (a strip of triangles), so that its file
// is about 40 bytes per vertex.
inline DOdi::DocumentV1_0 meshPartDocument(std::size_t vertexCount, const std::string& name = "Mesh Part") {
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices.reserve(vertexCount);
    mesh->normals.reserve(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const float x = static_cast<float>(i % 1000);
        const float y = static_cast<float>(i / 1000);
        mesh->vertices.push_back({x, y, static_cast<float>((i * 7) % 13)});
        mesh->normals.push_back({0, 0, 1});
    }
    for (std::size_t i = 0; i + 2 < vertexCount; ++i) {
        mesh->indices.push_back(static_cast<std::uint32_t>(i));
        mesh->indices.push_back(static_cast<std::uint32_t>(i + 1));
        mesh->indices.push_back(static_cast<std::uint32_t>(i + 2));
    }
    DOdi::PartV1_0 part = DOdi::testSimpleBoolDocument();
    part.cache.cachedMesh = std::move(mesh);
    return {DOdi::newDocumentMetadata(name, Date(700000002.0)), std::move(part)};
}

// Runs the body in a child process and returns its exit status as waitpid reports it; the body's
// return value is the exit code. Exceptions in the child exit with 99.
template <class Body>
int runInChild(Body&& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// A file system of the test's own: a tmpfs of `bytes` mounted on a fresh folder, which the test
// may fill and then make read-only; unmounted and removed afterwards. Mounting needs the right to
// mount (root with CAP_SYS_ADMIN, as in CI); where that is missing, `skipReason()` says why, and
// the test skips saying so (never passing silently).
class TestMount {
public:
    explicit TestMount(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            skipReason_ = "cannot mount a tmpfs for the test (" + std::string(std::strerror(errno)) +
                          "): it needs the right to mount, as root has in CI";
            return;
        }
        mounted_ = true;
    }
    ~TestMount() {
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    const fs::path& path() const { return folder_.path(); }
    fs::path operator/(const std::string& name) const { return folder_.path() / name; }

    // From now on nothing can be written there; false when the system refuses the remount.
    bool makeReadOnly() {
        return ::mount(nullptr, folder_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string skipReason_;
};

// Fills the disk that holds `file` until a write fails for want of room.
inline void fillDisk(const fs::path& file) {
    std::ofstream stream(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (stream.write(block.data(), static_cast<std::streamsize>(block.size())) && stream.flush()) {
    }
}

// The user a child drops to for tests of what another user may do (root passes every permission
// check, so such a test must run its other user in a child).
inline constexpr uid_t otherUser = 65534;   // nobody
inline constexpr gid_t otherGroup = 65534;  // nogroup

// Why a test of another user cannot run here: it needs root to make files of another user and to
// become that user in a child. Empty when it can.
inline std::string otherUserSkipReason() {
    return ::geteuid() == 0 ? std::string()
                            : "runs only as root (as in CI): it makes another user's files and drops to that user";
}

// Runs the body in a child process as `otherUser`; its exit status as runInChild gives it. An exit
// code of 98 means the child could not drop its privileges.
template <class Body>
int runInChildAsOtherUser(Body&& body) {
    return runInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(otherGroup) != 0 || ::setuid(otherUser) != 0) return 98;
        return body();
    });
}

}  // namespace zintrel::filestest
