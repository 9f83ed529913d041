// What the file and session benchmarks share: strips of triangles to cache in a part (10^6
// vertices, about 40 MB in a file), and scratch folders that go when the program ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel::benchmarks {

// A strip of triangles through `count` vertices in rows of 1000 (about 40 bytes a vertex in a file).
inline std::shared_ptr<const Mesh> stripMesh(std::uint32_t count) {
    auto mesh = std::make_shared<Mesh>();
    for (std::uint32_t i = 0; i < count; ++i) {
        mesh->vertices.push_back({static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.5f});
        mesh->normals.push_back({0, 0, 1});
    }
    for (std::uint32_t i = 0; i + 2 < count; ++i) mesh->indices.insert(mesh->indices.end(), {i, i + 1, i + 2});
    return mesh;
}

inline std::shared_ptr<const Mesh> millionVertexMesh() {
    static const std::shared_ptr<const Mesh> shared = stripMesh(1000000);
    return shared;
}

// The scratch folders a program made, removed with what they hold when the program ends: every test
// run runs every benchmark, and the files they leave (over a hundred megabytes for some) would
// otherwise pile up in the temporary folder run after run.
class ScratchFolders {
public:
    ScratchFolders() = default;
    ScratchFolders(const ScratchFolders&) = delete;
    ScratchFolders& operator=(const ScratchFolders&) = delete;
    ~ScratchFolders() {
        for (const std::filesystem::path& folder : folders_) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    void add(std::filesystem::path folder) {
        const std::lock_guard<std::mutex> lock(mutex_);
        folders_.push_back(std::move(folder));
    }

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
};

// A folder of its own under the temporary folder, named after `prefix`, removed when the program
// ends (after every object made after it, so after statics that hold it; not after a crash).
inline std::filesystem::path scratchFolder(const std::string& prefix) {
    static ScratchFolders folders;
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folders.add(pattern);
    return pattern;
}

}  // namespace zintrel::benchmarks
