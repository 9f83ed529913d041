// A conversation that never sends: its client points at a closed port of the loopback and nothing
// starts a turn, so the views' tests and benchmarks that show it write its messages themselves, as a
// running turn would.
#pragma once

#include <memory>

#include "ZintrelChat/Conversation.hpp"
#include "ZintrelChat/HTTP.hpp"
#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelChat/URL.hpp"

namespace zintrel::test {

inline std::shared_ptr<Conversation> quietConversation(std::shared_ptr<MainExecutor> executor, Model model) {
    return Conversation::create(std::move(executor),
                                ZintrelChatClient(URL::parse("http://127.0.0.1:9"), "0.0.0",
                                                  std::make_shared<StaticTokenProvider>("token"),
                                                  std::make_shared<HTTPSession>()),
                                model);
}

}  // namespace zintrel::test
