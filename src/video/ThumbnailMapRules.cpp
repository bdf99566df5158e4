/*
 * Computes the layout and texts of the thumbnail map without drawing or touching files.
 * thumbnailMapTile must be given the grid that thumbnailMapGrid returned, since the tile positions
 * rest on its sizes and gaps. A photo's comment passes through readMapRecord, and the interval
 * found there can go on to thumbnailMapIntervalText. No state is kept between calls.
 */
#include "video/ThumbnailMap.h"

#include <algorithm>

#include "platform/foundation/Strings.h"

namespace vd {

namespace str = platform::str;

namespace {

int ceilDiv(int a, int b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

// Up to 10 files get a fixed 5 x 2 grid. For 100 landscape 16:9 photos, min(9, 34) gives 9 columns
// and then 12 rows; a tile 853 wide would be 479 high, more than the 360 a row has, so tiles
// become 640 x 360 with gaps of 192 and 0.
MapGrid thumbnailMapGrid(int n, int w, int h) {
    MapGrid g;
    const bool portrait = h > w;
    if (n < 11) {
        g.columns = 5;
        g.rows = 2;
    } else {
        g.columns = std::min(portrait ? 15 : 9, ceilDiv(n, 3));
        g.rows = ceilDiv(n, g.columns);
    }
    g.tileWidth = kMapWidth / g.columns;
    if (portrait) {
        // The factor lies just above 4/3 so that truncation lands on the whole number: 3024 gives
        // 4032. A portrait photo of another shape is laid out as 9:16.
        const bool threeByFour = static_cast<long long>(w * 1.3333333730697632) == h;
        const float aspect = threeByFour ? 1.3333334f : 1.7777778f;
        g.tileHeight = static_cast<int>(aspect * static_cast<float>(g.tileWidth));
        if (kMapHeight / g.rows < g.tileHeight) {
            g.tileHeight = kMapHeight / g.rows;
            g.tileWidth = static_cast<int>(g.tileHeight * (threeByFour ? 0.75 : 0.5625));
        }
    } else {
        const bool fourByThree = static_cast<int>(w * 0.75) == h;
        const float aspect = fourByThree ? 0.75f : 0.5625f;
        g.tileHeight = static_cast<int>(aspect * static_cast<float>(g.tileWidth));
        if (kMapHeight / g.rows < g.tileHeight) {
            g.tileHeight = kMapHeight / g.rows;
            g.tileWidth = static_cast<int>(static_cast<float>(g.tileHeight) * (fourByThree ? 1.3333334f : 1.7777778f));
        }
    }
    g.hGap = (kMapWidth - g.tileWidth * g.columns) / (g.columns + 1);
    g.vGap = (kMapHeight - g.tileHeight * g.rows) / (g.rows + 1);
    return g;
}

MapTile thumbnailMapTile(const MapGrid& g, int i) {
    const int column = g.columns > 0 ? i % g.columns : 0;
    const int row = g.columns > 0 ? i / g.columns : 0;
    return {column * g.tileWidth + (column + 1) * g.hGap, (row + 1) * g.vGap + row * g.tileHeight, g.tileWidth,
            g.tileHeight};
}

std::optional<int> thumbnailMapPhotoNumber(const std::string& baseName) {
    const auto fields = str::components(baseName, "_");
    if (fields.size() < 3) return std::nullopt;
    return str::intValue(fields[2]);
}

std::optional<MapRecord> readMapRecord(const std::string& comment) {
    const auto f = str::components(comment, ",");
    if (f.size() < 14 || f[0] != "Vududadoro") return std::nullopt;
    if (str::floatValue(f[1]) < 9.53f) return std::nullopt;
    MapRecord r;
    r.displayP3 = f[3] == " 8-bit P3 D65";
    r.intervalMs = str::floatValue(f[6]);
    // Field 13 is the fraction, padded to nine digits: 12 and 5000000 give 12.005, where the bare
    // digits would read as 12.5.
    const std::string t = str::format("%d.%09d", str::intValue(f[12]), str::intValue(f[13]));
    r.presTime = str::doubleValue(t);
    return r;
}

std::string thumbnailMapIntervalText(double v, double delta) {
    if (!(v >= 1.0)) return {};  // int(v) < 1, for any value (NaN, huge)
    return delta != 0 ? str::format("%0.1f ; %0.1f", v, delta) : str::format("%0.1f", v);
}

std::string thumbnailMapTitle(const std::string& first, const std::string& last, int width, int height,
                              double runIntervalMs) {
    std::string t = std::string("Vududadoro / ") + kMapWebAddress + " / " + first + " - " + last + " / " +
                    str::format("%d x %d @ 30 fps", width, height);
    if (runIntervalMs >= 1.0) t += str::format(" / %0.1f ms", runIntervalMs);
    return t;
}

}  // namespace vd
