// What the file and session benchmarks share: strips of triangles to cache in a part (10^6
// vertices, about 40 MB in a file), and a scratch folder made once per program.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

// A folder of its own under the temporary folder, named after `prefix`, left for the system to clean.
inline std::filesystem::path scratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace zintrel::benchmarks
