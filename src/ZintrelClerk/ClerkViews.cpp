/*
 * Derives what the sign-in views show from the shared sign-in state on each call, caching nothing,
 * so a view must ask again after `changed` runs.
 */
#include "ZintrelClerk/ClerkViews.hpp"

namespace zintrel {

// The loaded check comes first, so signed-out content never shows before loading ends.
ClerkViewContent ClerkViewModel::content() const {
    if (!clerk_.isLoaded()) return ClerkViewContent::progress;
    return clerk_.isSignedIn() ? ClerkViewContent::signedIn : ClerkViewContent::signedOut;
}

void ClerkViewModel::observe(const std::function<void()>& changed) {
    clerk_.observe(ZintrelClerk::Property::isLoaded, changed);
    clerk_.observe(ZintrelClerk::Property::sessionData, changed);
}

SignInButtonState SignInButtonModel::state() const {
    if (clerk_.isLoading()) return {true, "", false};
    return {false, title_, true};
}

void SignInButtonModel::press() { clerk_.signIn(); }

// `title_` is fixed at construction, so `isLoading` alone can alter `state()`.
void SignInButtonModel::observe(const std::function<void()>& changed) {
    clerk_.observe(ZintrelClerk::Property::isLoading, changed);
}

void SignOutButtonModel::press() { clerk_.signOut(); }

}  // namespace zintrel
