// Icons for the symbol names the views are described with ("cube.fill", "link", "pencil.and.outline",
// ...). Each known name is drawn here as a small vector glyph in the colour asked for, so an icon
// never depends on which icon theme a desktop has, or whether it has one: on a bare machine the
// toolbar and the sidebar look the same as anywhere else. A name without a glyph of its own gets a
// rounded tile with its first letter, never a blank.
#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>

namespace zintrel {

// The icon of the symbol, drawn in `color` (for the toolbar the palette's text colour, for a tree
// row its node's colour). Pixmaps at 16, 24 and 32 pixels and their double sizes.
QIcon symbolIcon(std::string_view symbol, const QColor& color);

// Whether the symbol has a glyph of its own (else it gets the lettered tile).
bool hasSymbolGlyph(std::string_view symbol);

}  // namespace zintrel
