// The master's two slave slots.
//
// Only a connection that has proved the pairing code takes a slot; a slot
// frees when its connection ends or its slave sends the cancel code. A
// proved connection that finds both slots taken is to be closed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vd::mvc {

class MasterSlots {
  public:
    static constexpr int kSlots = 2;
    using PeerId = std::uint64_t;

    // The slot (1 or 2) given to a proved peer, or nothing when both are taken.
    std::optional<int> take(PeerId peer);
    // Frees the peer's slot; returns it, or nothing when it held none.
    std::optional<int> release(PeerId peer);
    std::optional<PeerId> peerIn(int slot) const;

  private:
    std::array<std::optional<PeerId>, kSlots + 1> slots_{};  // index 0 unused: slots 1 and 2
};

}  // namespace vd::mvc
