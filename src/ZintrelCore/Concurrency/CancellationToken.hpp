// A shared flag through which one side asks work on another thread to stop; the work looks at it at
// the points where stopping is safe. Copies share the flag.
#pragma once

#include <atomic>
#include <memory>

namespace zintrel {

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace zintrel
