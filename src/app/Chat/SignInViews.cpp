/*
 * Builds the widgets that show the sign-in state and pass presses back to it. ClerkView and
 * SignInButton each hold a model made from the shared ZintrelClerk and hand their sync() to a
 * ViewBinding; sync() reads the model and brings the widget into line with it. A press goes the
 * other way, from the clicked signal to the model's press(), and the widget does not change its
 * own look there. ChatSignedOutView has no state of its own and leaves that to the SignInButton
 * inside it.
 */
#include "app/Chat/SignInViews.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "app/Chat/ChatStyle.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {

namespace {

using chatStyle::qText;

// The invitation's picture: two speech bubbles, blue at the top-leading corner fading to purple.
QLabel* gradientSymbol(int size, QWidget* parent) {
    // Black is only a stand-by colour: the gradient replaces it below, and just the symbol's alpha
    // survives.
    QPixmap mask = chatStyle::icon("bubble.left.and.bubble.right.fill", Qt::black).pixmap(size, size);
    QPixmap pixmap(mask.size());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, pixmap.width(), pixmap.height());
    gradient.setColorAt(0, chatStyle::blue());
    gradient.setColorAt(1, chatStyle::purple());
    painter.drawPixmap(0, 0, mask);
    // SourceIn paints the gradient only as strongly as the alpha already in the pixmap, so the
    // symbol must be drawn first. On the untouched, transparent pixmap the fill would leave
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), gradient);
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

ClerkView::ClerkView(ZintrelClerk& clerk, Builder signedIn, Builder signedOut, QWidget* parent)
    : QWidget(parent), model_(clerk), signedIn_(std::move(signedIn)), signedOut_(std::move(signedOut)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made last, because sync() uses the model, the builders and the layout. As the last member
    // declared, binding_ is also destroyed first, while what its callback uses still exists.
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

// Defined here since destroying the unique_ptr needs the complete ViewBinding, which the header
// only declares.
ClerkView::~ClerkView() = default;

void ClerkView::sync() {
    const ClerkViewContent content = model_.content();
    // An unchanged state keeps the present widget, along with whatever the user has done in it.
    if (shown_ == content) return;
    shown_ = content;
    // On the first call this deletes null, which does nothing. Later the deleted child drops out
    // of the layout by itself, so one content is laid out at a time. The pointer dangles until a
    // case below sets it, so a new case must do so too.
    delete content_;
    switch (content) {
        case ClerkViewContent::progress: {
            content_ = new QWidget(this);
            auto* centre = new QVBoxLayout(content_);
            centre->addStretch();
            centre->addWidget(chatStyle::busyIndicator(content_), 0, Qt::AlignCenter);
            centre->addStretch();
            break;
        }
        case ClerkViewContent::signedIn:
            // The builder must return a widget that nobody else deletes, as the next change of
            // state deletes it here. An empty builder would throw std::bad_function_call.
            content_ = signedIn_(this);
            break;
        case ClerkViewContent::signedOut:
            content_ = signedOut_(this);
            break;
    }
    layout()->addWidget(content_);
}

SignInButton::SignInButton(ZintrelClerk& clerk, std::string title, QWidget* parent)
    : QPushButton(parent), model_(clerk, std::move(title)) {
    // The button paints its text itself; this layout serves only to centre the spinner on it.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    progress_ = chatStyle::busyIndicator(this);
    layout->addWidget(progress_, 0, Qt::AlignCenter);
    connect(this, &QPushButton::clicked, this, [this] { model_.press(); });
    binding_ = std::make_unique<ViewBinding>(this, [this] { sync(); });
}

SignInButton::~SignInButton() = default;

void SignInButton::sync() {
    // One snapshot feeds the label, the spinner and the enabled flag, so the three agree.
    const SignInButtonState state = model_.state();
    setText(qText(state.label));
    progress_->setVisible(state.showsProgress);
    setEnabled(state.enabled);
}

SignOutButton::SignOutButton(ZintrelClerk& clerk, std::string title, QWidget* parent)
    : QPushButton(parent), model_(clerk, std::move(title)) {
    // Read once: this button has no binding, so its label stays as it was at construction.
    setText(qText(model_.label()));
    connect(this, &QPushButton::clicked, this, [this] { model_.press(); });
}

ChatSignedOutView::ChatSignedOutView(ZintrelClerk& clerk, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    // This stretch and the one at the end share the spare height, which keeps the invitation
    // vertically centred.
    layout->addStretch();
    layout->addWidget(gradientSymbol(48, this), 0, Qt::AlignCenter);

    // A nested layout lets the two texts sit 8 pixels apart while the outer parts keep 24. It has
    // no parent until addLayout() hands it to the outer layout.
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    auto* title = new QLabel("Chat with AI", this);
    title->setFont(chatStyle::font(chatStyle::TextStyle::headline));
    title->setAlignment(Qt::AlignCenter);
    auto* invitation = new QLabel("Sign in to use the AI assistant", this);
    invitation->setFont(chatStyle::font(chatStyle::TextStyle::subheadline));
    invitation->setAlignment(Qt::AlignCenter);
    invitation->setWordWrap(true);
    invitation->setStyleSheet("color: " + chatStyle::css(chatStyle::secondaryText(*this)));
    texts->addWidget(title);
    texts->addWidget(invitation);
    layout->addLayout(texts);

    auto* signIn = new SignInButton(clerk, "Sign In", this);
    signIn->setObjectName("chat.signIn");
    // In a QDialog the default button answers the Enter key.
    signIn->setDefault(true);
    signIn->setMinimumHeight(32);
    layout->addWidget(signIn, 0, Qt::AlignCenter);

    auto* note = new QLabel("Opens your browser to sign in securely", this);
    note->setFont(chatStyle::font(chatStyle::TextStyle::caption));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet("color: " + chatStyle::css(chatStyle::tertiaryText(*this)));
    layout->addWidget(note);
    layout->addStretch();
}

}  // namespace zintrel
