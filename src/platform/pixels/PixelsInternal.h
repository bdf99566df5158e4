// What the banded conversions share with the plain ones in Pixels.cpp.
#pragma once

#include <cstdint>

#include "platform/pixels/Pixels.h"

namespace platform::pixels::detail {

using RowFn = void (*)(const std::uint8_t*, std::uint8_t*, int);

// The row kernel bgraToRgb888 converts this image with, after its checks;
// nullptr when the sizes or buffers do not allow it.
RowFn checkedBgraToRgbRow(const ConstPlane& src, int width, int height, const MutableBuffer& dst);

// Makes the streaming stores of the calling thread visible before it reports
// its rows done.
void finishStores();

}  // namespace platform::pixels::detail
