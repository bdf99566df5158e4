// Text drawn onto a video frame in place (the canvas over a BGRX frame:
// bytes B, G, R, unused), one line, in the toolkit's fonts. Safe on any
// thread once the toolkit is up (ensureTextOverlay() on the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// Brings the toolkit up; call once on the main thread before drawing elsewhere.
void ensureTextOverlay();

// Measures `text` in `font` (one line), asks `place` for its rectangle on the
// frame and draws it there in `colour`, centred. False for a bad frame.
bool drawTextOnFrame(std::uint8_t* bgrx, int width, int height, std::size_t bytesPerRow, const std::string& text,
                     const Font& font, Color colour, const std::function<Rect(Size textSize)>& place);

}  // namespace platform::ui
