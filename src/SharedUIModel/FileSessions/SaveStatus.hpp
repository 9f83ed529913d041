// The save state of an open file as the window shows it (its title suffix): saved, not saved,
// read-only, or the text of the last failed auto-save. Produced by each open file session and
// forwarded by the window's editor state.
#pragma once

#include <string>
#include <variant>

namespace zintrel {

class SaveStatus {
public:
    struct Saved {
        bool operator==(const Saved&) const = default;
    };
    struct NotSaved {
        bool operator==(const NotSaved&) const = default;
    };
    struct ReadOnly {
        bool operator==(const ReadOnly&) const = default;
    };
    struct SaveError {
        std::string message;
        bool operator==(const SaveError&) const = default;
    };
    using Case = std::variant<Saved, NotSaved, ReadOnly, SaveError>;

    SaveStatus(Case value) : value_(std::move(value)) {}  // NOLINT: a case is a status
    static SaveStatus saved() { return SaveStatus(Saved{}); }
    static SaveStatus notSaved() { return SaveStatus(NotSaved{}); }
    static SaveStatus readOnly() { return SaveStatus(ReadOnly{}); }
    static SaveStatus saveError(std::string message) { return SaveStatus(SaveError{std::move(message)}); }

    const Case& value() const { return value_; }
    // "saved", "notSaved", "readOnly" or "saveError(<text>)", for logs and test output.
    std::string description() const;

    bool operator==(const SaveStatus&) const = default;

private:
    Case value_;
};

}  // namespace zintrel
