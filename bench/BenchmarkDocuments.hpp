// What the file and session benchmarks share: a mesh of 10^6 vertices (a strip of triangles, about
// 40 MB in a file) to cache in a part, and a scratch folder made once per program.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ZintrelCore/Mesh/Mesh.hpp"

namespace zintrel::benchmarks {

inline std::shared_ptr<const Mesh> millionVertexMesh() {
    static const std::shared_ptr<const Mesh> shared = [] {
        auto mesh = std::make_shared<Mesh>();
        constexpr std::size_t count = 1000000;
        for (std::size_t i = 0; i < count; ++i) {
            mesh->vertices.push_back({static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.5f});
            mesh->normals.push_back({0, 0, 1});
        }
        for (std::uint32_t i = 0; i + 2 < count; ++i) mesh->indices.insert(mesh->indices.end(), {i, i + 1, i + 2});
        return mesh;
    }();
    return shared;
}

// A folder of its own under the temporary folder, named after `prefix`, left for the system to clean.
inline std::filesystem::path scratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace zintrel::benchmarks
