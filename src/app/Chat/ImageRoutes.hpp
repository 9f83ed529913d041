// The routes between the toolkit's images and the chat's image blocks: a picture the user pastes,
// drops or attaches becomes a JPEG (or PNG) block of base64 text, and a block's text becomes a
// picture again for display. Every route either succeeds whole or gives nothing; none logs, throws
// or shows anything. Pure functions over values (QImage is reentrant), so any thread may call them.
#pragma once

#include <optional>

#include <QImage>

#include "ZintrelChat/Messages.hpp"

namespace zintrel {

// What the chat's input passes as the JPEG compression factor (quality 80 on the encoder's scale).
inline constexpr double defaultImageCompressionFactor = 0.8;

// A JPEG block of the image at the compression factor, from 0 (smallest) to 1 (best): factor f is
// the encoder's quality round(100 f). JPEG has no transparency, so a translucent image is first
// composited onto white (what it looks like on a page), never onto black. Nothing for a null or
// empty image, a factor that is not finite, or an encoder that gives no bytes.
std::optional<ImageContent> imageContentFromImage(const QImage& image,
                                                  double compressionFactor = defaultImageCompressionFactor);

// A PNG block of the image, transparency kept. Nothing for a null or empty image.
std::optional<ImageContent> imageContentFromPNGImage(const QImage& pngImage);

// The picture a block holds, for display. The base64 text is read strictly (standard alphabet,
// padded, nothing else: whitespace fails too); the format comes from the bytes themselves, never
// from the block's media type. Nothing when the text or the bytes are no image, or when the image
// would exceed the decoder's allocation limit (Qt's default, 128 MiB in Qt 6.4), so a small file
// declaring 100,000 x 100,000 pixels costs nothing.
std::optional<QImage> nsImage(const ImageContent& imageContent);

}  // namespace zintrel
