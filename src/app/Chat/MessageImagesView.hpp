// The images of one message as a row of 150 × 150 thumbnails (each image scaled to fill and
// cropped, with rounded corners; a grey "photo" placeholder for an image that does not decode), and
// the enlarged view a click on a decodable thumbnail opens in a sheet: the whole image scaled to
// fit, at least 400 × 400, with "Done" at the top right. Images are decoded again whenever they are
// drawn; nothing decoded is kept. Each row has its own sheet. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "ZintrelChat/Messages.hpp"

class QPushButton;

namespace zintrel {

class MessageImageThumbnail;

class MessageImagesView : public QWidget {
public:
    MessageImagesView(std::vector<ImageContent> images, bool isUser, QWidget* parent = nullptr);
    ~MessageImagesView() override;

    const std::vector<ImageContent>& images() const { return images_; }
    bool isUser() const { return isUser_; }
    const std::vector<MessageImageThumbnail*>& thumbnails() const { return thumbnails_; }

    // The image the sheet shows; none while no sheet is open.
    const std::optional<ImageContent>& expandedImage() const { return expandedImage_; }
    // Opens the sheet on the image (replacing what it shows when it is open on another), or closes
    // it with none.
    void setExpandedImage(std::optional<ImageContent> image);
    // The open sheet, if any, and its "Done" button.
    QDialog* sheet() const { return sheet_; }
    QPushButton* doneButton() const;

private:
    std::vector<ImageContent> images_;
    bool isUser_;
    std::vector<MessageImageThumbnail*> thumbnails_;
    std::optional<ImageContent> expandedImage_;
    QPointer<QDialog> sheet_;
};

// One thumbnail: the picture, or the placeholder that takes no clicks.
class MessageImageThumbnail : public QWidget {
public:
    MessageImageThumbnail(ImageContent imageContent, std::function<void()> onTap, QWidget* parent = nullptr);

    // Whether the image decodes (decoded again at every call, as at every paint).
    bool showsImage() const;
    const ImageContent& imageContent() const { return imageContent_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ImageContent imageContent_;
    std::function<void()> onTap_;
    bool pressed_ = false;
};

}  // namespace zintrel
