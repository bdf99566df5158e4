// A bounds-checked reader of the ISO base media file boxes of a HEIF file:
// just enough to find an auxiliary image item of the primary image and the
// bytes it is stored in. Outside input: every size is checked, nothing
// throws, a malformed file gives no result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::imageio::heif {

struct Box {
    std::string type;
    std::size_t start = 0;    // of the box header
    std::size_t payload = 0;  // first byte after the header (and, for full boxes, not yet past version/flags)
    std::size_t end = 0;      // one past the box
};

// The boxes between begin and end, in order; false when one does not fit.
bool parseBoxes(const std::uint8_t* data, std::size_t begin, std::size_t end, std::vector<Box>& out) noexcept;

struct IlocItem {
    std::uint32_t id = 0;
    std::uint16_t constructionMethod = 0;  // 0 file offset, 1 idat
    struct Extent {
        std::uint64_t offset = 0;  // base offset included
        std::uint64_t length = 0;
    };
    std::vector<Extent> extents;
};

struct Meta {
    std::uint32_t primary = 0;
    std::vector<Box> children;
    struct Item {
        std::uint32_t id = 0;
        std::string type;  // "hvc1", "jpeg", "Exif", ...
    };
    std::vector<Item> items;
    std::vector<IlocItem> locations;
    struct Reference {
        std::string type;  // "auxl", "thmb", "cdsc", ...
        std::uint32_t from = 0;
        std::vector<std::uint32_t> to;
    };
    std::vector<Reference> references;
    std::vector<Box> properties;  // the children of ipco, index 1 is the first
    struct Association {
        std::uint32_t item = 0;
        std::vector<std::uint16_t> propertyIndexes;
    };
    std::vector<Association> associations;
    std::optional<Box> idat;
};

// The top-level "meta" box of a HEIF file and what it says about its items.
// Every count is bounded by the bytes that declare it: an "iloc" box whose
// items or extents it cannot hold is refused.
std::optional<Meta> parseMeta(const std::uint8_t* data, std::size_t size, Box* metaBox = nullptr) noexcept;

// Where the bytes of an item lie in a file of `size` bytes, each length
// resolved (0 means "to the end" and is only taken for an item of one extent).
// nullopt when an extent leaves the file (or its idat box), or when the
// extents add up to more bytes than the file holds.
std::optional<std::vector<IlocItem::Extent>> itemExtents(const Meta& meta, std::uint32_t item,
                                                         std::uint64_t size) noexcept;

// The bytes of an item (see itemExtents); never more than `size` bytes.
std::optional<std::vector<std::uint8_t>> itemData(const std::uint8_t* data, std::size_t size,
                                                  const Meta& meta, std::uint32_t item) noexcept;

// The "auxC" type of a property box, or "" when it is none.
std::string auxType(const std::uint8_t* data, const Box& property) noexcept;

}  // namespace platform::imageio::heif
