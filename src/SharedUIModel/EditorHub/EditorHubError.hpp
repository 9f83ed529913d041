// The errors the editor state hub throws, and the weak reference through which the process keeps
// track of every window's hub without keeping any alive.
#pragma once

#include <memory>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

class EditorHubError : public ZintrelError {
public:
    // An edited sketch is no feature of the current part.
    struct SketchNotFound {
        UUID id;
        bool operator==(const SketchNotFound&) const = default;
    };
    // There is no current part, or no document to act on.
    struct NoDocument {
        bool operator==(const NoDocument&) const = default;
    };
    // A file holds the wrong kind of document for the operation.
    struct UnsupportedDocumentType {
        bool operator==(const UnsupportedDocumentType&) const = default;
    };
    using Case = std::variant<SketchNotFound, NoDocument, UnsupportedDocumentType>;

    // The description names the case (and the sketch's id): the error has no message of its own.
    explicit EditorHubError(Case value);
    static EditorHubError sketchNotFound(const UUID& id) { return EditorHubError(SketchNotFound{id}); }
    static EditorHubError noDocument() { return EditorHubError(NoDocument{}); }
    static EditorHubError unsupportedDocumentType() { return EditorHubError(UnsupportedDocumentType{}); }

    const Case& value() const { return value_; }
    bool operator==(const EditorHubError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// A reference that does not keep its object alive and reads as nothing once the object is gone.
template <class T>
struct WeakRef {
    std::weak_ptr<T> value;

    std::shared_ptr<T> get() const { return value.lock(); }
};

}  // namespace zintrel
