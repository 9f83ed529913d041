// The chat's image routes: pictures the user adds become JPEG or PNG blocks, and blocks become
// pictures again for display; hostile blocks give nothing, quickly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "app/Chat/ImageRoutes.hpp"

namespace zintrel {
namespace {

// 64 x 64, the left half fully transparent, the right half opaque red.
QImage halfTransparentRed() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 64; ++y) {
        for (int x = 32; x < 64; ++x) image.setPixelColor(x, y, QColor(220, 20, 20));
    }
    return image;
}

// A picture with detail in it, so that the encoder's quality shows in the file size.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(int(state >> 24), int((state >> 16) & 0xFF), (x * 4 + y) & 0xFF));
        }
    }
    return image;
}

std::string base64Of(const QByteArray& bytes) {
    return base64Encoded(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())));
}

QByteArray fileOf(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(std::vector<std::uint8_t>& bytes, std::string_view type,
                 const std::vector<std::uint8_t>& data) {
    appendBigEndian(bytes, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), typed.begin(), typed.end());
    appendBigEndian(bytes, CRC32::compute(typed));
}

// A well-formed PNG header declaring a huge RGBA image, followed by a few bytes of pixel data.
std::vector<std::uint8_t> pngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    appendChunk(bytes, "IHDR", header);
    appendChunk(bytes, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    appendChunk(bytes, "IEND", {});
    return bytes;
}

TEST(ImageRoutes, JPEGBlockOfATranslucentImageIsCompositedOnWhite) {
    const std::optional<ImageContent> block = imageContentFromImage(halfTransparentRed(), 0.8);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->type, "image");
    EXPECT_EQ(block->mediaType, ImageMediaType::jpeg);
    EXPECT_EQ(block->data.find_first_of("\r\n "), std::string::npos);
    const std::optional<QImage> decoded = nsImage(*block);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), QSize(64, 64));
    // Away from the seam (JPEG blurs 8 x 8 blocks), white on the left, red on the right.
    for (const QPoint at : {QPoint(4, 4), QPoint(20, 50), QPoint(10, 30)}) {
        const QColor c = decoded->pixelColor(at);
        EXPECT_GE(std::min({c.red(), c.green(), c.blue()}), 245) << at.x() << "," << at.y();
    }
    for (const QPoint at : {QPoint(50, 10), QPoint(60, 60)}) {
        const QColor c = decoded->pixelColor(at);
        EXPECT_NEAR(c.red(), 220, 12);
        EXPECT_LE(c.green(), 40);
        EXPECT_LE(c.blue(), 40);
    }
}

TEST(ImageRoutes, CompressionFactorIsTheEncodersQuality) {
    const QImage picture = noise(96, 96);
    const auto sizeAt = [&](double factor) {
        return imageContentFromImage(picture, factor).value().data.size();
    };
    EXPECT_LT(sizeAt(0.1), sizeAt(0.8));
    EXPECT_LT(sizeAt(0.8), sizeAt(1.0));
    // 0.8 is quality 80, byte for byte.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    ASSERT_TRUE(writer.write(picture));
    EXPECT_EQ(imageContentFromImage(picture)->data, base64Of(bytes));
    // Out of range clamps; a factor that is no number gives nothing.
    EXPECT_EQ(sizeAt(7.0), sizeAt(1.0));
    EXPECT_EQ(sizeAt(-1.0), sizeAt(0.0));
    EXPECT_FALSE(imageContentFromImage(picture, std::nan("")).has_value());
    EXPECT_FALSE(imageContentFromImage(picture, INFINITY).has_value());
}

TEST(ImageRoutes, PNGBlockKeepsTransparency) {
    const std::optional<ImageContent> block = imageContentFromPNGImage(halfTransparentRed());
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->mediaType, ImageMediaType::png);
    const std::optional<QImage> decoded = nsImage(*block);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(decoded->pixelColor(40, 5), QColor(220, 20, 20));
}

TEST(ImageRoutes, EmptyImagesGiveNoBlock) {
    EXPECT_FALSE(imageContentFromImage(QImage()).has_value());
    EXPECT_FALSE(imageContentFromPNGImage(QImage()).has_value());
    EXPECT_FALSE(imageContentFromImage(QImage(0, 10, QImage::Format_RGB32)).has_value());
}

TEST(ImageRoutes, DecodingReadsTheBytesNotTheMediaType) {
    const QImage picture = noise(8, 6);
    // A PNG file labelled JPEG, a WebP labelled PNG and a GIF labelled WebP still show.
    const std::optional<QImage> fromPNG = nsImage({ImageMediaType::jpeg, base64Of(fileOf(picture, "png"))});
    ASSERT_TRUE(fromPNG.has_value());
    EXPECT_EQ(fromPNG->size(), QSize(8, 6));
    EXPECT_EQ(fromPNG->pixel(3, 2), picture.pixel(3, 2));
    const std::optional<QImage> fromWebP = nsImage({ImageMediaType::png, base64Of(fileOf(picture, "webp"))});
    ASSERT_TRUE(fromWebP.has_value());
    EXPECT_EQ(fromWebP->size(), QSize(8, 6));
    // Qt writes no GIF: a 1 x 1 one, written out.
    const std::optional<QImage> fromGIF =
        nsImage({ImageMediaType::webp, "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"});
    ASSERT_TRUE(fromGIF.has_value());
    EXPECT_EQ(fromGIF->size(), QSize(1, 1));
}

TEST(ImageRoutes, BadBlocksGiveNoImage) {
    const std::string png = base64Of(fileOf(noise(8, 8), "png"));
    const std::string jpeg = base64Of(fileOf(noise(64, 64), "jpeg"));
    struct Case {
        const char* name;
        std::string data;
    };
    const std::vector<Case> cases{
        {"empty", ""},
        {"not base64", "@@@@"},
        {"whitespace inside", png.substr(0, 8) + " " + png.substr(8)},
        {"line break inside", png.substr(0, 8) + "\n" + png.substr(8)},
        {"unpadded", png.substr(0, png.size() - png.size() % 4 - 4) + png.substr(png.size() - 4, 2)},
        {"text as image",
         base64Encoded(std::span(reinterpret_cast<const std::uint8_t*>("hello, world"), 12))},
        {"zero bytes", base64Encoded(std::vector<std::uint8_t>(64, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(nsImage({ImageMediaType::png, c.data}).has_value());
    }
    // A JPEG cut short either decodes what it holds or gives nothing; it never crashes.
    const std::optional<QImage> truncated =
        nsImage({ImageMediaType::jpeg, jpeg.substr(0, jpeg.size() / 2 / 4 * 4)});
    if (truncated) { EXPECT_EQ(truncated->size(), QSize(64, 64)); }
}

TEST(ImageRoutes, HugeDeclaredImageIsRefusedWithoutAllocating) {
    // 40 GB of pixels declared in a few dozen bytes: the decoder's limit refuses it before
    // allocating (under AddressSanitizer an attempt would fail loudly).
    EXPECT_FALSE(nsImage({ImageMediaType::png, base64Encoded(pngDeclaring(100000, 100000))}).has_value());
}

}  // namespace
}  // namespace zintrel
