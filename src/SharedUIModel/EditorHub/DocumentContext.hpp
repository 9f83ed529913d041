// What a window's editor shows, for the toolbar to choose its tools by: a part being edited or a
// sketch of it open, each with the index path of that part in the assembly tree (empty in a part
// document), or the assembly itself with no part chosen.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace zintrel {

// One entry index per assembly level, from the root down to the entry that carries the part.
using PartPath = std::vector<std::size_t>;

class DocumentContext {
public:
    struct Part {
        PartPath path;
        bool operator==(const Part&) const = default;
    };
    struct Sketch {
        PartPath path;
        bool operator==(const Sketch&) const = default;
    };
    struct Assembly {
        bool operator==(const Assembly&) const = default;
    };
    using Case = std::variant<Part, Sketch, Assembly>;

    DocumentContext(Case value) : value_(std::move(value)) {}  // NOLINT: a case is a context
    static DocumentContext part(PartPath path) { return DocumentContext(Part{std::move(path)}); }
    static DocumentContext sketch(PartPath path) { return DocumentContext(Sketch{std::move(path)}); }
    static DocumentContext assembly() { return DocumentContext(Assembly{}); }

    const Case& value() const { return value_; }
    // "part([1, 0])", "sketch([])" or "assembly", for logs and test output.
    std::string description() const;

    bool operator==(const DocumentContext&) const = default;

private:
    Case value_;
};

}  // namespace zintrel
