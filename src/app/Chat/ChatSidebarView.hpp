// The assistant's sidebar of a document window. It owns the window's chat state (`ChatViewModel`)
// for as long as it exists, and shows, through the sign-in switch, a progress indicator until the
// saved sign-in has been looked for, the invitation to sign in, "Loading..." while the window has
// not published its hub and auto-accept binding, or the chat: a header (title, new conversation,
// history, clear, sign out), the message list, an error banner while the conversation has an error,
// and the input area (queued badge, stop button, message box).
//
// Each time the chat appears (first shown signed in, after a sign-in) it sets the assistant up for
// the window's document; each time it goes (sign-out, the sidebar hidden or destroyed with its
// window) it ends the chat's session: a running turn is stopped and awaited, the conversation
// saved, and only then let go. The auto-accept binding is read at every "apply", so toggling it
// reaches a running chat.
//
// Object names "chat.<control>": sidebar, title, new, history, clear, signIn, signOut, messages,
// error, download, input, send, attach, stop, queued. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "app/Shell/Logic/WindowViewArguments.hpp"

namespace zintrel {

class ChatViewModel;
class FileDialogs;
class URL;
class ZintrelClerk;

// What the sidebars of the application share, filled once by the application (and by tests).
struct ChatSidebarContext {
    // The sign-in state, which the application owns and which outlives every sidebar; required.
    ZintrelClerk* clerk = nullptr;
    // Makes a window's chat state; none: one with the application's services on the Qt main thread,
    // asking the sign-in state for its tokens.
    std::function<std::shared_ptr<ChatViewModel>()> makeChatViewModel;
    // The attach dialog.
    std::shared_ptr<FileDialogs> fileDialogs;
    // Opens a web link in the browser (the download page, links in messages); none: xdg-open.
    std::function<void(const URL&)> openLink;
};

class ChatSidebarView : public QWidget {
public:
    ChatSidebarView(ChatSidebarArguments arguments, ChatSidebarContext context, QWidget* parent = nullptr);
    // Ends the chat's session (see above); the chat state lives on until its turn has ended.
    ~ChatSidebarView() override;

    const std::shared_ptr<ChatViewModel>& chatViewModel() const { return viewModel_; }

private:
    class SignedInView;

    ChatSidebarArguments arguments_;
    ChatSidebarContext context_;
    std::shared_ptr<ChatViewModel> viewModel_;
};

// The constructor a document window builds its sidebar with.
std::function<QWidget*(ChatSidebarArguments, QWidget*)> makeChatSidebarView(ChatSidebarContext context);

}  // namespace zintrel
