/*
 * Hands out the slots by linear search, lowest free one first.
 */
#include "multiview/MasterSlots.h"

namespace vd::mvc {

std::optional<int> MasterSlots::take(PeerId peer) {
    // A peer that already holds a slot gets the same one back, so a repeated take cannot use up
    // both.
    for (int s = 1; s <= kSlots; ++s)
        if (slots_[s] == peer) return s;
    for (int s = 1; s <= kSlots; ++s) {
        if (!slots_[s]) {
            slots_[s] = peer;
            return s;
        }
    }
    return std::nullopt;
}

std::optional<int> MasterSlots::release(PeerId peer) {
    for (int s = 1; s <= kSlots; ++s) {
        if (slots_[s] == peer) {
            slots_[s].reset();
            return s;
        }
    }
    return std::nullopt;
}

std::optional<MasterSlots::PeerId> MasterSlots::peerIn(int slot) const {
    if (slot < 1 || slot > kSlots) return std::nullopt;
    return slots_[slot];
}

}  // namespace vd::mvc
