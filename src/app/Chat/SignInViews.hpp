// The sign-in views as widgets over the sign-in state: `ClerkView` switches between a progress
// indicator (until the saved session has been looked for), the signed-in content and the
// signed-out content, building a content anew whenever the switch changes; `SignInButton` starts
// the browser sign-in and shows a small progress indicator, disabled, while one runs;
// `SignOutButton` signs out. `ChatSignedOutView` is the sidebar's invitation to sign in. Their
// logic is the sign-in library's (`ClerkViewModel` and the button models); main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPushButton>
#include <QWidget>

#include "ZintrelClerk/ClerkViews.hpp"

class QStackedLayout;

namespace zintrel {

class ViewBinding;

class ClerkView : public QWidget {
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    ClerkView(ZintrelClerk& clerk, Builder signedIn, Builder signedOut, QWidget* parent = nullptr);
    ~ClerkView() override;

    ClerkViewContent shownContent() const { return *shown_; }
    // The content widget shown now (the progress indicator while loading).
    QWidget* content() const { return content_; }

private:
    void sync();

    ClerkViewModel model_;
    Builder signedIn_;
    Builder signedOut_;
    std::optional<ClerkViewContent> shown_;
    QWidget* content_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

class SignInButton : public QPushButton {
public:
    SignInButton(ZintrelClerk& clerk, std::string title, QWidget* parent = nullptr);
    ~SignInButton() override;

private:
    void sync();

    SignInButtonModel model_;
    QWidget* progress_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

class SignOutButton : public QPushButton {
public:
    SignOutButton(ZintrelClerk& clerk, std::string title, QWidget* parent = nullptr);

private:
    SignOutButtonModel model_;
};

class ChatSignedOutView : public QWidget {
public:
    explicit ChatSignedOutView(ZintrelClerk& clerk, QWidget* parent = nullptr);
};

}  // namespace zintrel
