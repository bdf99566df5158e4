// Which names of the receive directory are offered, what a received audio
// file must look like, and whether a container fits the free storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::share {

enum class ArrivalKind { Container, Recording, Other };

// By the exact extension ("zltx", "zlta"); nullopt for a hidden name, a
// temporary name of an unfinished copy, and "." / "..", which are never offered.
std::optional<ArrivalKind> kindOfArrival(std::string_view name);

// A captured-audio name, by the store's one rule of audio names
// (store/AudioNames.h: 15 digits of a time that exists, then ".zlta").
bool isRecordingName(std::string_view name);

// A captured-audio file holds a 4-byte prefix whose first two bytes (big-endian)
// count its 20-byte chunk records, then the records, then its samples: at
// least 4 + 20 N bytes. `head` holds the file's first bytes (fewer at a short file).
bool recordingFits(const std::uint8_t* head, std::size_t headLength, std::uint64_t fileSize);

// Room kept free beside what a container stores.
inline constexpr std::uint64_t kReceiveStorageReserve = 64ull << 20;
bool enoughFreeStorage(std::uint64_t bytesToStore, std::uint64_t freeBytes);

// The names of a listing that a scan offers, in plain byte order.
std::vector<std::string> namesToOffer(std::vector<std::string> names);

}  // namespace vd::share
