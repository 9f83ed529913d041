// The sessions of the files a window's assembly links to, as every section of the hub reaches them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// The sessions of the files an assembly links to, under the partId of each link's FileReference.
using LinkedSessions = std::map<UUID, std::shared_ptr<OpenFileSession>>;

namespace editorhub {

// A walk through the tree enters at most this many linked assemblies on its way down, and never
// one it is already inside: a file linked into itself, or two files linking each other, would
// otherwise send it round forever.
inline constexpr std::size_t maximumLinkedDepth = 32;

}  // namespace editorhub

}  // namespace zintrel
