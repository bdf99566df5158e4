// Row-parallel work on the simulated camera's frames: a picture's rows split
// into bands that a few shared worker threads and the calling thread share.
// One caller at a time uses the workers; a second caller meanwhile runs its
// bands itself, so callers never wait on each other's frames. Nothing is
// allocated per call.
#pragma once

#include <type_traits>

namespace platform::av {

using RowBandBody = void (*)(void* context, int rowBegin, int rowEnd);

// Calls body(context, begin, end) for bands covering [0, rows) and returns when all have run.
void forEachRowBand(int rows, RowBandBody body, void* context);

template <class F>
void forEachRowBand(int rows, F&& f) {
    using Fn = std::remove_reference_t<F>;
    forEachRowBand(
        rows, +[](void* c, int b, int e) { (*static_cast<Fn*>(c))(b, e); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace platform::av
