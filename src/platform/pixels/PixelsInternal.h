// What the banded conversions share with the plain ones in Pixels.cpp.
#pragma once

#include <cstdint>

#include "platform/pixels/Pixels.h"

namespace platform::pixels::detail {

// A row kernel: converts one row of `width` pixels from `src` to `dst`.
using RowFn = void (*)(const std::uint8_t* src, std::uint8_t* dst, int width);

// The row kernel bgraToRgb888 converts this image with, after its checks;
// nullptr when the sizes or buffers do not allow it.
RowFn checkedBgraToRgbRow(const ConstPlane& src, int width, int height, const MutableBuffer& dst);

// Makes the streaming stores of the calling thread visible before it reports
// its rows done.
void finishStores();

}  // namespace platform::pixels::detail
