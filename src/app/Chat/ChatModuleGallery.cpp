// zintrel-chat-gallery: the chat module's ready-made views in one window, since the application
// places none of them. On the left a conversation view of a sample conversation (the user's
// message with two images and one that does not decode, replies under their model, tool calls
// streaming, finished and with an empty result, a system notice and a reply still thinking); on
// the right the model picker in its three presentations and the compact picker, all bound to one
// model. The conversation's client points nowhere: nothing is sent.
//
//   zintrel-chat-gallery [--screenshot OUT.png]   (with it: save the window, then again scrolled
//                                                  to the end as OUT-end.png, and quit)
#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "ZintrelChat/HTTP.hpp"
#include "ZintrelChat/TokenProvider.hpp"
#include "ZintrelChat/URL.hpp"
#include "ZintrelCore/Concurrency/ObservableProperty.hpp"
#include "app/Chat/ConversationView.hpp"
#include "app/Chat/ImageRoutes.hpp"
#include "app/Chat/ModelPicker.hpp"
#include "app/Shell/Logic/AppOptions.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Shell/ViewBinding.hpp"

namespace zintrel {
namespace {

ImageContent sampleImage(int width, int height, QColor from, QColor to) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QPointF(width / 2.0, height / 2.0), height / 4.0, height / 4.0);
    painter.end();
    return *imageContentFromImage(image);
}

std::vector<ConversationMessage> sampleMessages() {
    std::vector<ConversationMessage> messages;
    messages.push_back(ConversationMessage::user(
        "Make the bracket 5 mm thicker and round its outer edges. Here is the drawing and a photo.",
        {sampleImage(480, 240, QColor(0, 122, 255), QColor(52, 199, 89)),
         sampleImage(200, 360, QColor(255, 149, 0), QColor(255, 59, 48)),
         ImageContent(ImageMediaType::png, "broken")}));
    auto reply = ConversationMessage::assistant("I'll read the part first, then change the extrusion.",
                                                Model::claudeSonnet45, false);
    reply.toolCalls.push_back(
        {"call_1", "read_file", "{\"path\": \"document.dsl\"}",
         std::string("1: part \"Bracket\" {\n2:   sketch \"Base\" on XY { ... }\n3:   extrude "
                     "\"Base\" distance 10 mm\n4: }"),
         false});
    reply.toolCalls.push_back(
        {"call_2", "edit_file",
         "{\"path\": \"document.dsl\", \"old\": \"distance 10 mm\", \"new\": \"distance 15 mm\"}",
         std::string(), false});
    reply.toolCalls.push_back({"call_3", "validate", "{\"path\": \"document.dsl\"", std::nullopt, true});
    messages.push_back(std::move(reply));
    messages.push_back(ConversationMessage::system("Stopped after 25 tool rounds."));
    messages.push_back(ConversationMessage::user("Thanks! Now **fillet** the `top` edges."));
    messages.push_back(ConversationMessage::assistant("", Model::gpt52, true));
    return messages;
}

QWidget* pickersPanel(ObservableProperty<Model>& model, QWidget* parent) {
    const auto binding = [&model]() {
        return ModelBinding{[&model] { return model.get(); }, [&model](Model chosen) { model.set(chosen); }};
    };
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    auto* chosen = new QLabel(panel);
    static std::unique_ptr<ViewBinding> chosenBinding;
    chosenBinding = std::make_unique<ViewBinding>(chosen, [chosen, &model] {
        chosen->setText("Chosen: " + QString::fromUtf8(model.get().displayName().data()));
    });
    column->addWidget(chosen);
    const struct {
        const char* title;
        ModelPickerStyle style;
        bool sections;
    } pickers[] = {{"automatic, provider sections", ModelPickerStyle::automatic, true},
                   {"menu, flat", ModelPickerStyle::menu, false},
                   {"segmented, provider sections", ModelPickerStyle::segmented, true}};
    for (const auto& picker : pickers) {
        auto* box = new QGroupBox(picker.title, panel);
        auto* inside = new QVBoxLayout(box);
        inside->addWidget(new ModelPicker(binding(), picker.style, picker.sections, box));
        column->addWidget(box);
    }
    auto* compact = new QGroupBox("compact", panel);
    auto* inside = new QVBoxLayout(compact);
    inside->addWidget(new CompactModelPicker(binding(), compact));
    column->addWidget(compact);
    column->addStretch(1);
    return panel;
}

}  // namespace
}  // namespace zintrel

int main(int argc, char** argv) {
    using namespace zintrel;
    QApplication application(argc, argv);
    restoreNumericLocale();
    QString screenshot;
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf("--screenshot"); at >= 0 && at + 1 < arguments.size()) {
        screenshot = arguments[at + 1];
    }

    const std::shared_ptr<Conversation> conversation = Conversation::create(
        std::make_shared<QtMainExecutor>(),
        ZintrelChatClient(URL::parse("http://127.0.0.1:9"), "gallery",
                          std::make_shared<StaticTokenProvider>("none"), std::make_shared<HTTPSession>()),
        Model::claudeSonnet45);
    conversation->messages.modify(
        [](std::vector<ConversationMessage>& messages) { messages = sampleMessages(); });
    ObservableProperty<Model> model{Model::claudeSonnet45};

    QWidget window;
    window.setWindowTitle("Chat module views");
    auto* row = new QHBoxLayout(&window);
    auto* list = new ConversationView(conversation, &window);
    list->setMinimumWidth(520);
    row->addWidget(list, 3);
    row->addWidget(pickersPanel(model, &window), 4);
    window.resize(1400, 900);
    window.show();

    if (screenshot.isEmpty()) return QApplication::exec();
    int status = 1;
    // Long enough for the layout, the lazily built rows and a frame or two.
    // Then the list's end too, in OUT-end.png.
    QTimer::singleShot(400, &window, [&] {
        status = window.grab().save(screenshot) ? 0 : 1;
        list->scrollToRow(list->rowCount() - 1, false);
        QTimer::singleShot(400, &window, [&] {
            QString end = screenshot;
            end.insert(end.lastIndexOf('.') < 0 ? end.size() : end.lastIndexOf('.'), "-end");
            if (status == 0) status = window.grab().save(end) ? 0 : 1;
            if (status != 0)
                std::fprintf(stderr, "could not write %s\n", screenshot.toLocal8Bit().constData());
            QApplication::quit();
        });
    });
    QApplication::exec();
    return status;
}
