// Runs the tool calls the language model makes during a chat turn, against the window's agent
// workspace and editor hub: reads and edits the virtual files, validates part-description text,
// applies a validated part at once (auto-accept) or parks it for the user's approval, reports what
// the user is looking at and moves the camera. Every outcome is a text for the model; nothing is
// thrown to the caller, and failures begin "Error: " (validation reports come as they are).
//
// Main thread only; each call runs to its end without waiting. The hub and the parking place are
// held weakly and checked at the moment of use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zintrel {

class AgentWorkspace;
class PendingPartParking;
class EditorHub;

// Whether "apply" changes the document at once: a box shared by the chat and the window's
// setting. A plain box holds its own value; a bound one reads and writes the setting it is bound
// to at every use, so a change of the window's toggle reaches a chat already running.
class AutoAcceptModeRef {
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    explicit AutoAcceptModeRef(bool value) : value_(value) {}
    explicit AutoAcceptModeRef(Binding binding) : binding_(std::move(binding)) {}

    bool wrappedValue() const { return binding_.get ? binding_.get() : value_; }
    void setWrappedValue(bool value) {
        if (binding_.set) {
            binding_.set(value);
        } else if (!binding_.get) {
            value_ = value;
        }
    }

private:
    bool value_ = false;
    Binding binding_;
};

class AgentToolHandler {
public:
    // The argument map of one call: parameter name to text.
    using Arguments = std::map<std::string, std::string, std::less<>>;

    AgentToolHandler(std::shared_ptr<AgentWorkspace> workspace, std::weak_ptr<EditorHub> editorHub,
                     std::shared_ptr<AutoAcceptModeRef> autoAcceptMode, std::weak_ptr<PendingPartParking> chatViewModel);

    // The result text of one call. Arguments are a JSON object of texts; any other JSON (or none)
    // counts as no arguments, so every required parameter is missing.
    std::string handleToolCall(std::string_view toolCallId, std::string_view name, std::string_view arguments);

    const std::shared_ptr<AgentWorkspace>& workspace() const { return workspace_; }

    // The object's members when it is one whose values are all texts; otherwise empty.
    static Arguments parseArgs(std::string_view json);

private:
    std::string handleReadFile(const Arguments& args);
    std::string handleWriteFile(const Arguments& args);
    std::string handleEditFile(const Arguments& args);
    std::string handleSearchFile(const Arguments& args);
    std::string handleValidate(const Arguments& args);
    std::string handleApply(std::string_view toolCallId);
    std::string handleGetContext();
    std::string handleFocusCamera();

    std::shared_ptr<AgentWorkspace> workspace_;
    std::weak_ptr<EditorHub> editorHub_;
    std::shared_ptr<AutoAcceptModeRef> autoAcceptMode_;
    std::weak_ptr<PendingPartParking> chatViewModel_;
};

}  // namespace zintrel
