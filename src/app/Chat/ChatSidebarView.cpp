/*
 * Builds the chat sidebar: ClerkView hosts the signed-out page, a waiting page or the signed-in
 * chat, which puts a header over an area showing a setup error, a spinner or the conversation. One
 * ChatViewModel is made per sidebar and shared with the signed-in view. State reaches the widgets
 * through ViewBinding, whose sync functions rewrite them, while clicks call the view model or the
 * conversation directly. An earlier session has to end before a conversation is initialised, and
 * both the signed-in view and the sidebar end the session when destroyed.
 */
#include "app/Chat/ChatSidebarView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "SharedUIModel/Agent/AppConfig.hpp"
#include "SharedUIModel/Agent/ChatViewModel.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelClerk/LocalServerAuth.hpp"
#include "ZintrelClerk/ZintrelClerk.hpp"
#include "app/Chat/CADConversationView.hpp"
#include "app/Chat/ChatInput.hpp"
#include "app/Chat/ChatStyle.hpp"
#include "app/Chat/Logic/ChatSidebarModel.hpp"
#include "app/Chat/SignInViews.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

namespace {

using chatStyle::qText;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain horizontal QFrame line is drawn in the foreground colour, so the style sheet's
    // "color" is what tints it.
    line->setStyleSheet("color: " + chatStyle::css(chatStyle::secondaryTint(0.4)));
    return line;
}

// The icon is coloured once, from the parent's palette at creation. Callers that want another
// colour, such as the stop and dismiss buttons, replace the icon afterwards. A null tooltip leaves
// the button without one.
QToolButton* symbolButton(std::string_view symbol, const char* name, const char* tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(chatStyle::icon(symbol, parent->palette().color(QPalette::ButtonText)));
    button->setIconSize(QSize(18, 18));
    if (tooltip) button->setToolTip(tooltip);
    return button;
}

// The blue "Download ..." label of the two error views; opens the download page.
QPushButton* downloadLink(const char* text, const std::function<void(const URL&)>& openLink,
                          QWidget* parent) {
    auto* link = new QPushButton(chatStyle::icon("arrow.down.circle.fill", Qt::white), text, parent);
    link->setObjectName("chat.download");
    link->setFont(chatStyle::font(chatStyle::TextStyle::caption));
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet("QPushButton { background-color: " + chatStyle::css(chatStyle::blue()) +
                        "; color: white; border: none; border-radius: 6px; padding: 6px 12px; }");
    // The function is captured by copy because the reference parameter may be gone by the time of
    // a click. An empty one makes the click do nothing, and the update URL is asked for at the
    // click, not when the button is built.
    QObject::connect(link, &QPushButton::clicked, link, [openLink] {
        if (openLink) openLink(AppConfig::updateURL());
    });
    return link;
}

// Equal stretches above and below hold the spinner in the middle of whatever height the page gets.
// Without a caption the page is the spinner alone.
QWidget* centredProgress(QWidget* parent, const char* caption = nullptr) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    column->addWidget(chatStyle::busyIndicator(page), 0, Qt::AlignCenter);
    if (caption) {
        auto* text = new QLabel(caption, page);
        text->setObjectName("chat.loading");
        text->setFont(chatStyle::font(chatStyle::TextStyle::caption));
        text->setStyleSheet("color: " + chatStyle::css(chatStyle::secondaryText(*page)));
        column->addWidget(text, 0, Qt::AlignCenter);
    }
    column->addStretch();
    return page;
}

// Title, new conversation, history, clear and sign out.
class HeaderView : public QWidget {
public:
    HeaderView(std::shared_ptr<ChatViewModel> viewModel, ZintrelClerk& clerk, QWidget* parent)
        : QWidget(parent), viewModel_(std::move(viewModel)) {
        // A plain QWidget subclass paints a style sheet background only with this attribute set.
        // The dot in the object name is escaped in the selector below, as "#chat.header" would
        // otherwise mean the id "chat" with a class "header".
        setAttribute(Qt::WA_StyledBackground);
        setObjectName("chat.header");
        setStyleSheet(
            "#chat\\.header { background-color: " + chatStyle::css(palette().color(QPalette::Base)) + "; }");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        title_ = new chatStyle::ElidedLabel(this);
        title_->setObjectName("chat.title");
        title_->setFont(chatStyle::font(chatStyle::TextStyle::subheadline, true));
        // The ignored width hint lets the layout shrink the title below its text, so a long title
        // is elided and doesn't force the sidebar wider. The full title is in the tooltip.
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(title_, 1);

        auto* add = symbolButton("plus.bubble", "chat.new", "New conversation", this);
        connect(add, &QToolButton::clicked, this,
                [this] { viewModel_->conversationManager().createNew(*viewModel_); });
        row->addWidget(add);

        history_ = symbolButton("list.bullet", "chat.history", "Conversation history", this);
        history_->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(history_);
        menu->setObjectName("chat.history.menu");
        // setMenu doesn't take ownership; the menu is freed with the button because it was created
        // as its child.
        history_->setMenu(menu);
        row->addWidget(history_);

        clear_ = symbolButton("trash", "chat.clear", "Clear conversation", this);
        connect(clear_, &QToolButton::clicked, this, [this] { viewModel_->clearChat(); });
        row->addWidget(clear_);

        auto* signOut = new SignOutButton(clerk, "Sign Out", this);
        signOut->setObjectName("chat.signOut");
        signOut->setFont(chatStyle::font(chatStyle::TextStyle::caption));
        row->addWidget(signOut);
        // Created after the widgets, because sync uses the title, the clear button and the history
        // menu without testing them for null.
        binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
    }

private:
    void sync() {
        const QString title = qText(viewModel_->conversationTitle());
        title_->setText(title);
        title_->setToolTip(title);
        const std::shared_ptr<Conversation>& conversation = viewModel_->conversation();
        // Clearing is offered only when there is a conversation with at least one message in it.
        clear_->setEnabled(conversation && !conversation->messages.get().empty());
        QMenu* menu = history_->menu();
        // The menu is rebuilt from scratch on each run. clear() deletes the actions the menu owns,
        // and their connections go with them, so neither entries nor handlers pile up.
        menu->clear();
        for (const HistoryEntry& entry : historyEntries(viewModel_->conversationManager().conversations())) {
            QAction* action = menu->addAction(qText(entry.title));
            // An entry without an id has nothing to switch to, so it is shown as a disabled line
            // and gets no handler.
            if (!entry.id) {
                action->setEnabled(false);
                continue;
            }
            action->setData(QString::fromStdString(entry.id->uuidString()));
            // The id is copied into the handler, since the entry lives only as long as this loop
            // while the action can be triggered much later.
            connect(action, &QAction::triggered, this,
                    [this, id = *entry.id] { viewModel_->conversationManager().switchTo(id, viewModel_); });
        }
    }

    std::shared_ptr<ChatViewModel> viewModel_;
    QLabel* title_ = nullptr;
    QToolButton* history_ = nullptr;
    QToolButton* clear_ = nullptr;
    // Declared last and so destroyed first: the binding that calls sync is gone before the view
    // model pointer it reads through is released. The other views here keep the same order.
    std::unique_ptr<ViewBinding> binding_;
};

// The failed turn's banner: blue with "Download Update" when the error asks for a newer client,
// else orange; dismissing clears the conversation's error.
class ErrorBanner : public QWidget {
public:
    ErrorBanner(std::shared_ptr<Conversation> conversation, const std::function<void(const URL&)>& openLink,
                QWidget* parent)
        : QWidget(parent), conversation_(std::move(conversation)) {
        setObjectName("chat.error");
        setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        auto* row = new QHBoxLayout();
        icon_ = new QLabel(this);
        icon_->setObjectName("chat.error.icon");
        row->addWidget(icon_);
        text_ = new QLabel(this);
        text_->setObjectName("chat.error.text");
        text_->setWordWrap(true);
        text_->setFont(chatStyle::font(chatStyle::TextStyle::caption));
        text_->setStyleSheet("color: " + chatStyle::css(chatStyle::secondaryText(*this)));
        // The font has to be set before this, because the cap is measured from it: a line spacing
        // of 14 gives 3 * 14 + 2 = 44 pixels. Longer text is cut off here but complete in the
        // tooltip that sync sets.
        text_->setMaximumHeight(3 * text_->fontMetrics().lineSpacing() + 2);  // at most three lines
        text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(text_, 1);
        auto* dismiss = symbolButton("xmark.circle.fill", "chat.error.dismiss", nullptr, this);
        dismiss->setIcon(chatStyle::icon("xmark.circle.fill", chatStyle::secondaryText(*this)));
        connect(dismiss, &QToolButton::clicked, this, [this] { conversation_->clearError(); });
        row->addWidget(dismiss);
        column->addLayout(row);
        download_ = downloadLink("Download Update", openLink, this);
        column->addWidget(download_, 0, Qt::AlignLeft);
        binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
    }

private:
    void sync() {
        const std::optional<ChatError>& error = conversation_->error.get();
        // With no error the banner is only hidden. Its old text, icon and tint stay in place until
        // the next error overwrites them all.
        setVisible(error.has_value());
        if (!error) return;
        const std::string& description = error->errorDescription();
        // One answer for the icon, its colour, the tint and the link.
        const bool update = isUpdateRequired(description);
        const QColor color = update ? chatStyle::blue() : chatStyle::orange();
        QColor tint = color;
        // The background is the icon's colour at a tenth of its opacity, so the two change
        // together.
        tint.setAlphaF(0.1F);
        setStyleSheet("#chat\\.error { background-color: " + chatStyle::css(tint) + "; }");
        const char* symbol = update ? "arrow.down.app.fill" : "exclamationmark.triangle.fill";
        icon_->setPixmap(chatStyle::icon(symbol, color).pixmap(16, 16));
        // A pixmap doesn't tell which symbol it was made from, so the name is kept beside it as a
        // dynamic property, like the update flag on the banner itself.
        icon_->setProperty("symbol", symbol);
        setProperty("updateRequired", update);
        const QString text = qText(description);
        text_->setText(text);
        text_->setToolTip(text);
        download_->setVisible(update);
    }

    std::shared_ptr<Conversation> conversation_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* download_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

// Shown in place of the conversation when setting up the assistant failed. It has no binding: the
// message is the one passed at construction, and SignedInView replaces the whole page when the
// area changes.
class InitializationErrorView : public QWidget {
public:
    InitializationErrorView(const std::string& message, const std::function<void(const URL&)>& openLink,
                            QWidget* parent)
        : QWidget(parent) {
        setObjectName("chat.initializationError");
        auto* column = new QVBoxLayout(this);
        column->setSpacing(16);
        column->addStretch();
        column->addWidget(
            chatStyle::iconLabel("exclamationmark.triangle.fill", chatStyle::orange(), 48, this), 0,
            Qt::AlignCenter);
        auto* title = new QLabel("Chat Unavailable", this);
        title->setFont(chatStyle::font(chatStyle::TextStyle::headline));
        column->addWidget(title, 0, Qt::AlignCenter);
        auto* text = new QLabel(qText(message), this);
        text->setObjectName("chat.initializationError.text");
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setFont(chatStyle::font(chatStyle::TextStyle::caption));
        text->setStyleSheet("color: " + chatStyle::css(chatStyle::secondaryText(*this)));
        text->setContentsMargins(16, 0, 16, 0);
        column->addWidget(text);
        column->addWidget(downloadLink("Download Latest Version", openLink, this), 0, Qt::AlignCenter);
        column->addStretch();
    }
};

// The queued badge, the stop button and the message box of one conversation.
class InputArea : public QWidget {
public:
    InputArea(std::shared_ptr<Conversation> conversation, std::shared_ptr<FileDialogs> fileDialogs,
              QWidget* parent)
        : QWidget(parent), conversation_(std::move(conversation)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        queued_ = new QWidget(this);
        queued_->setObjectName("chat.queued");
        auto* badge = new QHBoxLayout(queued_);
        badge->setContentsMargins(4, 0, 4, 0);
        badge->setSpacing(4);
        const QColor secondary = chatStyle::secondaryText(*this);
        badge->addWidget(chatStyle::iconLabel("tray.full", secondary, 12, queued_));
        queuedText_ = new QLabel(queued_);
        queuedText_->setObjectName("chat.queued.text");
        queuedText_->setFont(chatStyle::font(chatStyle::TextStyle::caption2));
        queuedText_->setStyleSheet("color: " + chatStyle::css(secondary));
        badge->addWidget(queuedText_);
        badge->addStretch();
        column->addWidget(queued_);

        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        stop_ = symbolButton("stop.circle.fill", "chat.stop", "Stop response", this);
        stop_->setIcon(chatStyle::icon("stop.circle.fill", chatStyle::red()));
        stop_->setIconSize(QSize(22, 22));
        connect(stop_, &QToolButton::clicked, this, [this] { conversation_->stop(); });
        // Bottom alignment keeps the stop button beside the last line of the message box as that
        // box grows upwards.
        row->addWidget(stop_, 0, Qt::AlignBottom);
        // The box is tied to this one conversation for its lifetime. Another conversation gets a
        // new InputArea, because SignedInView rebuilds the page.
        input_ = ChatInput::forConversation(conversation_, "Type a message...", true, std::move(fileDialogs),
                                            this);
        row->addWidget(input_, 1);
        column->addLayout(row);
        binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
    }

private:
    // The stop button takes up room only while a reply is streaming, and the badge only while
    // messages wait. With a count of zero the badge text is still written, but inside a hidden
    // widget.
    void sync() {
        const std::size_t queued = conversation_->queuedMessages.get().size();
        queued_->setVisible(queued > 0);
        queuedText_->setText(QString::fromStdString(queuedBadgeText(queued)));
        stop_->setVisible(conversation_->isStreaming.get());
    }

    std::shared_ptr<Conversation> conversation_;
    QWidget* queued_ = nullptr;
    QLabel* queuedText_ = nullptr;
    QToolButton* stop_ = nullptr;
    ChatInput* input_ = nullptr;
    std::unique_ptr<ViewBinding> binding_;
};

// The sidebar uses this when its context brings no link handler. The exception has to be caught
// here, since it would otherwise leave a click handler and pass into Qt's event loop, which
// doesn't support that.
void openWithBrowser(const URL& url) {
    try {
        openInSystemBrowser(url);
    } catch (const std::exception&) {
        // No browser to start: the link does nothing, as a link with no handler does.
    }
}

}  // namespace

// The chat of a signed-in user in a window that published its hub and auto-accept binding: sets
// the assistant up when it appears and ends the chat's session when it goes.
class ChatSidebarView::SignedInView : public QWidget {
public:
    SignedInView(std::shared_ptr<ChatViewModel> viewModel, std::shared_ptr<EditorHub> hub,
                 FocusedBinding<bool> autoAccept, const ChatSidebarContext& context, ZintrelClerk& clerk,
                 QWidget* parent)
        : QWidget(parent), viewModel_(std::move(viewModel)), hub_(std::move(hub)), context_(context) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new HeaderView(viewModel_, clerk, this));
        column->addWidget(divider(this));
        area_ = new QStackedLayout();
        column->addLayout(area_, 1);
        // Bound to the window's setting itself: read at every "apply", so a toggle reaches a
        // running chat.
        auto autoAcceptMode =
            std::make_shared<AutoAcceptModeRef>(AutoAcceptModeRef::Binding{autoAccept.get, autoAccept.set});
        // A session still ending (signed out and in again quickly) ends first.
        viewModel_->endSession().whenDone([weak = std::weak_ptr<ChatViewModel>(viewModel_),
                                           hub = std::weak_ptr<EditorHub>(hub_), autoAcceptMode] {
            // The session may finish ending after the window has closed. The callback therefore
            // holds weak pointers and sets up a conversation only if both the view model and the
            // hub still exist; the two locals then keep them alive during the call.
            const auto alive = weak.lock();
            const auto window = hub.lock();
            if (alive && window) alive->initializeConversation(window, autoAcceptMode);
        });
        binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
    }

    ~SignedInView() override { endSession(viewModel_); }

    // Stops a running turn, saves and lets go of the conversation; the chat state is kept alive
    // until that has happened.
    static void endSession(const std::shared_ptr<ChatViewModel>& viewModel) {
        // The callback has an empty body on purpose: its captured copy of the pointer is what
        // holds the view model while the session is ending, even if the view and the sidebar have
        // already released theirs.
        viewModel->endSession().whenDone([keep = viewModel] {});
    }

private:
    void sync() {
        const std::optional<std::string>& initializationError = viewModel_->initializationError();
        const std::shared_ptr<Conversation>& conversation = viewModel_->conversation();
        const ChatArea area = chatArea(initializationError.has_value(), conversation != nullptr);
        // The page is rebuilt only for a different area or a different conversation object, so
        // other changes leave typed text and the scroll position alone. Going from conversation A
        // to B keeps the area but changes the pointer, so it rebuilds. On the first run shownArea_
        // is empty and equals no area, so a page is built even when there is no conversation.
        if (area == shownArea_ && conversation == shownConversation_) return;
        shownArea_ = area;
        shownConversation_ = conversation;
        // Deleting the page also takes it out of the stacked layout and ends the bindings of the
        // views inside it before their successors exist. The first run deletes a null pointer,
        // which is harmless, and each case below sets page_ anew.
        delete page_;
        switch (area) {
            case ChatArea::initializationError:
                page_ = new InitializationErrorView(*initializationError, context_.openLink, this);
                break;
            case ChatArea::progress:
                page_ = centredProgress(this);
                break;
            case ChatArea::conversation: {
                page_ = new QWidget(this);
                auto* column = new QVBoxLayout(page_);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                // The conversation view hands links over as text, while the context's handler
                // takes a parsed URL. Text that doesn't parse is dropped without a message. The
                // handler is captured by copy, so the opener doesn't depend on this view.
                const ChatLinkOpener openLink = [open = context_.openLink](const std::string& link) {
                    try {
                        if (open) open(URL::parse(link));
                    } catch (const URLError&) {
                    }
                };
                // The stretch gives the conversation all spare height; the divider, banner and
                // input area below take only what they need.
                column->addWidget(new CADConversationView(conversation, viewModel_, hub_, openLink, page_),
                                  1);
                column->addWidget(divider(page_));
                column->addWidget(new ErrorBanner(conversation, context_.openLink, page_));
                column->addWidget(new InputArea(conversation, context_.fileDialogs, page_));
                break;
            }
        }
        area_->addWidget(page_);
        area_->setCurrentWidget(page_);
    }

    std::shared_ptr<ChatViewModel> viewModel_;
    std::shared_ptr<EditorHub> hub_;
    ChatSidebarContext context_;
    QStackedLayout* area_ = nullptr;
    QWidget* page_ = nullptr;
    std::optional<ChatArea> shownArea_;
    // Held as well as compared: the strong reference keeps the shown conversation's address from
    // being reused by a new one, which would make the check in sync take the two for the same.
    std::shared_ptr<Conversation> shownConversation_;
    std::unique_ptr<ViewBinding> binding_;
};

ChatSidebarView::ChatSidebarView(ChatSidebarArguments arguments, ChatSidebarContext context, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)), context_(std::move(context)) {
    setObjectName("chat.sidebar");
    setAutoFillBackground(true);
    if (!context_.openLink) context_.openLink = openWithBrowser;
    // The context must carry a clerk. It is dereferenced here, and the views and both page
    // builders below work with the reference.
    ZintrelClerk& clerk = *context_.clerk;
    // A factory given in the context wins, which lets a caller supply its own view model. The
    // default one delivers on Qt's main thread executor and takes its tokens from the clerk.
    if (!context_.makeChatViewModel) {
        context_.makeChatViewModel = [signIn = context_.clerk] {
            return ChatViewModel::create(
                ChatServices{std::make_shared<QtMainExecutor>(), std::make_shared<ClerkTokenProvider>(*signIn)});
        };
    }
    // Made once per sidebar, not per sign-in. Signing out and in again builds a new SignedInView
    // over the same view model, which is why that view first waits for the previous session to
    // end.
    viewModel_ = context_.makeChatViewModel();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ClerkView(
        clerk,
        [this, &clerk](QWidget* host) -> QWidget* {
            // The focused values may be null. The hub they publish takes precedence over the one
            // in the arguments, which serves only as a fallback.
            const std::shared_ptr<FocusedValues>& values = arguments_.focusedValues;
            const std::shared_ptr<EditorHub> hub =
                values && values->editorHub ? values->editorHub : arguments_.hub;
            // A hub alone isn't enough: without a published auto-accept binding the user sees
            // "Loading...". The last return dereferences values, so it relies on
            // chatSidebarContent answering chat only when the final argument is true.
            const ChatSidebarContent content = chatSidebarContent(ClerkViewContent::signedIn, hub != nullptr,
                                                                  values && values->autoAcceptMode);
            if (content != ChatSidebarContent::chat) return centredProgress(host, "Loading...");
            return new SignedInView(viewModel_, hub, values->autoAcceptMode, context_, clerk, host);
        },
        [&clerk](QWidget* host) -> QWidget* { return new ChatSignedOutView(clerk, host); }, this));
}

// Members are released before QWidget deletes the children, so the signed-in view outlives this
// object's viewModel_ and works with its own shared pointer during its destruction.
ChatSidebarView::~ChatSidebarView() {
    // The signed-in view (a child, destroyed after this) ends the session too; ending it here first
    // covers a sidebar destroyed while signed out or waiting, and is idempotent.
    SignedInView::endSession(viewModel_);
}

// The returned function can be called repeatedly: the context is moved in once and then copied for
// each sidebar, so the defaults one sidebar fills in don't show up in the next. The caller's
// parent owns the new widget in the usual Qt way.
std::function<QWidget*(ChatSidebarArguments, QWidget*)> makeChatSidebarView(ChatSidebarContext context) {
    return [context = std::move(context)](ChatSidebarArguments arguments, QWidget* parent) -> QWidget* {
        return new ChatSidebarView(std::move(arguments), context, parent);
    };
}

}  // namespace zintrel
