// What the three sign-in views show and do, apart from the widgets that draw them (those come with
// the user interface): which content the signed-in/signed-out switch shows, and the label, enabled
// state and action of the sign-in and sign-out buttons. All of it reads the sign-in state on the
// main thread; `observe` tells when to compute again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ZintrelClerk/ZintrelClerk.hpp"

namespace zintrel {

// The switch between the two contents: a progress indicator filling the view until the saved
// session has been looked for, then the signed-in or the signed-out content.
enum class ClerkViewContent : std::uint8_t { progress, signedIn, signedOut };

class ClerkViewModel {
public:
    explicit ClerkViewModel(ZintrelClerk& clerk) : clerk_(clerk) {}
    ClerkViewContent content() const;
    // Calls `changed` whenever something the content depends on is written.
    void observe(const std::function<void()>& changed);

private:
    ZintrelClerk& clerk_;
};

struct SignInButtonState {
    bool showsProgress = false;  // a small progress indicator instead of the title
    std::string label;           // the title as given, or empty while the indicator shows
    bool enabled = true;
};

class SignInButtonModel {
public:
    SignInButtonModel(ZintrelClerk& clerk, std::string title) : clerk_(clerk), title_(std::move(title)) {}
    // Disabled, with the indicator, while a restore or a sign-in runs.
    SignInButtonState state() const;
    // Starts a sign-in; its outcome is left to the sign-in state, which records it.
    void press();
    void observe(const std::function<void()>& changed);

private:
    ZintrelClerk& clerk_;
    std::string title_;
};

class SignOutButtonModel {
public:
    SignOutButtonModel(ZintrelClerk& clerk, std::string title) : clerk_(clerk), title_(std::move(title)) {}
    // Always the title, always enabled, also while a sign-in runs.
    const std::string& label() const { return title_; }
    bool enabled() const { return true; }
    void press();

private:
    ZintrelClerk& clerk_;
    std::string title_;
};

}  // namespace zintrel
