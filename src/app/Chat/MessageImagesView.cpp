#include "app/Chat/MessageImagesView.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Chat/ChatModuleStyle.hpp"
#include "app/Chat/ImageRoutes.hpp"
#include "app/Chat/Logic/MessageBubbleLayout.hpp"
#include "app/Style/SystemStyle.hpp"

namespace zintrel {

namespace {

constexpr int placeholderSymbolSide = 34;  // the large-title size of the "photo" symbol

// The whole image, as large as fits inside the widget's padding, aspect kept.
class FittedImage : public QWidget {
public:
    FittedImage(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRect area = rect().adjusted(padding, padding, -padding, -padding);
        if (area.isEmpty() || image_.isNull()) return;
        const QSize fitted = image_.size().scaled(area.size(), Qt::KeepAspectRatio);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted),
                          image_);
    }

private:
    static constexpr int padding = 12;
    QImage image_;
};

// The sheet's content: "Done" at the top right, then the image between flexible spaces. An image
// that does not decode leaves only the button.
QDialog* makeExpandedImageView(const ImageContent& imageContent, QWidget* parent) {
    auto* sheet = new QDialog(parent, Qt::Sheet);
    sheet->setObjectName("chatModule.expandedImage");
    sheet->setMinimumSize(ChatModuleMetrics::expandedImageLeastSide,
                          ChatModuleMetrics::expandedImageLeastSide);
    auto* column = new QVBoxLayout(sheet);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* done = new QPushButton(ChatModuleTexts::done, sheet);
    done->setObjectName("chatModule.expandedImage.done");
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    top->addWidget(done);
    column->addLayout(top);
    if (std::optional<QImage> image = nsImage(imageContent)) {
        column->addWidget(new FittedImage(std::move(*image), sheet), 1);
    } else {
        column->addStretch(1);
    }
    return sheet;
}

}  // namespace

MessageImagesView::MessageImagesView(std::vector<ImageContent> images, bool isUser, QWidget* parent)
    : QWidget(parent), images_(std::move(images)), isUser_(isUser) {
    setObjectName("chatModule.images");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ChatModuleMetrics::thumbnailSpacing);
    for (const ImageContent& image : images_) {
        auto* thumbnail = new MessageImageThumbnail(
            image, [this, image] { setExpandedImage(image); }, this);
        row->addWidget(thumbnail);
        thumbnails_.push_back(thumbnail);
    }
}

MessageImagesView::~MessageImagesView() {
    // The sheet belongs to the window, not to the row: it goes with the row.
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_.data();
    }
}

void MessageImagesView::setExpandedImage(std::optional<ImageContent> image) {
    // The sheet is bound to the image's identity: the same one keeps the sheet that is open.
    if (image && expandedImage_ && image->id() == expandedImage_->id() && sheet_) return;
    if (sheet_) {
        QDialog* old = sheet_.data();
        sheet_ = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    expandedImage_ = std::move(image);
    if (!expandedImage_) return;
    sheet_ = makeExpandedImageView(*expandedImage_, window());
    // However the sheet closes, the row forgets its image.
    QObject::connect(sheet_.data(), &QDialog::finished, this, [this] {
        expandedImage_.reset();
        if (sheet_) sheet_->deleteLater();
        sheet_ = nullptr;
    });
    sheet_->open();
}

QPushButton* MessageImagesView::doneButton() const {
    return sheet_ ? sheet_->findChild<QPushButton*>("chatModule.expandedImage.done") : nullptr;
}

MessageImageThumbnail::MessageImageThumbnail(ImageContent imageContent, std::function<void()> onTap,
                                             QWidget* parent)
    : QWidget(parent), imageContent_(std::move(imageContent)), onTap_(std::move(onTap)) {
    setFixedSize(ChatModuleMetrics::thumbnailSide, ChatModuleMetrics::thumbnailSide);
}

bool MessageImageThumbnail::showsImage() const {
    return nsImage(imageContent_).has_value();
}

void MessageImageThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath clip;
    clip.addRoundedRect(frame, ChatModuleMetrics::thumbnailRadius, ChatModuleMetrics::thumbnailRadius);
    if (const std::optional<QImage> image = nsImage(imageContent_); image && !image->isNull()) {
        // Scaled to fill: the shorter side fits, the longer one is cropped about the centre.
        const QSizeF filled = QSizeF(image->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center() - QPointF(filled.width() / 2, filled.height() / 2), filled);
        painter.setClipPath(clip);
        painter.drawImage(target, *image);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withOpacity(SystemColors::secondary(*this), 0.2));
    painter.drawPath(clip);
    const QIcon photo = chatSymbol("photo", placeholderSymbolSide, SystemColors::secondary(*this));
    const QRect symbol(QPoint(0, 0), QSize(placeholderSymbolSide, placeholderSymbolSide));
    photo.paint(&painter, symbol.translated(rect().center() - symbol.center()));
}

void MessageImageThumbnail::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MessageImageThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    // The placeholder takes no taps: an image that does not decode cannot be enlarged.
    if (tapped && onTap_ && showsImage()) onTap_();
}

}  // namespace zintrel
