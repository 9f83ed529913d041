// Counts how deep a recursive reader or builder stands, and undoes its step however the level is
// left (returning or throwing), so that a depth limit stays right after an error.
#pragma once

namespace zintrel::detail {

class NestingGuard {
public:
    explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& depth_;
};

}  // namespace zintrel::detail
