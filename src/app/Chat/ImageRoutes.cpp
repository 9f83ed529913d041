#include "app/Chat/ImageRoutes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {

namespace {

// The file the writer makes of the image in the format ("jpeg", "png"), or nothing.
std::optional<QByteArray> encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

ImageContent blockOf(const QByteArray& bytes, ImageMediaType mediaType) {
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    return ImageContent::fromImageData(view, mediaType);
}

// The image as it shows on a white page: opaque, its translucent pixels blended onto white.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QImage source = image;
    source.setDevicePixelRatio(1);  // drawn pixel for pixel, whatever screen it came from
    QPainter painter(&page);
    painter.drawImage(0, 0, source);
    painter.end();
    return page;
}

}  // namespace

std::optional<ImageContent> imageContentFromImage(const QImage& image, double compressionFactor) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || !std::isfinite(compressionFactor)) {
        return std::nullopt;
    }
    const double factor = std::max(std::min(compressionFactor, 1.0), 0.0);
    const int quality = static_cast<int>(std::lround(factor * 100));
    const std::optional<QByteArray> jpeg = encoded(onWhite(image), "jpeg", quality);
    if (!jpeg) return std::nullopt;
    return blockOf(*jpeg, ImageMediaType::jpeg);
}

std::optional<ImageContent> imageContentFromPNGImage(const QImage& pngImage) {
    if (pngImage.isNull() || pngImage.width() <= 0 || pngImage.height() <= 0) return std::nullopt;
    const std::optional<QByteArray> png = encoded(pngImage, "png", -1);
    if (!png) return std::nullopt;
    return blockOf(*png, ImageMediaType::png);
}

std::optional<QImage> nsImage(const ImageContent& imageContent) {
    const std::optional<Bytes> bytes = base64Decoded(imageContent.data);
    if (!bytes || bytes->empty()) return std::nullopt;
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                    static_cast<qsizetype>(bytes->size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // No format given: the reader looks at the bytes, whatever the block claims to be.
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    return image;
}

}  // namespace zintrel
