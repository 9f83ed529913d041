// The common base of the kernel's typed errors.
// Each module throws one error type (NURBSCurveError, MeshError, ...) whose cases are named structs
// in a std::variant; the base only carries the English description that logs, dialogs and the
// assistant show.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace zintrel {

class ZintrelError : public std::exception {
public:
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

protected:
    explicit ZintrelError(std::string description) : description_(std::move(description)) {}

private:
    std::string description_;
};

}  // namespace zintrel
