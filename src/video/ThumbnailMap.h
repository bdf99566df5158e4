// The thumbnail map of a set: one 7680 x 4320 JPEG contact sheet with a tile
// per file (its number and, from its record, the frame interval and the step
// of the presentation time) and a title line; written to the Thumbnails
// directory as "thumb_%d.jpg" and, on request, shared.
//
// The dialog and every view change run on the main thread; the map is made
// on the high-priority global queue, its tiles decoded in parallel at the
// smallest JPEG scale that covers them and drawn in file order. One map at a
// time: while one is made, a row's segment only deselects.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd {

// ---- the map's layout and texts -------------------------------------------------

inline constexpr int kMapWidth = 7680;
inline constexpr int kMapHeight = 4320;
inline constexpr const char* kMapWebAddress = "vududadoro.example";

struct MapGrid {
    int columns = 0, rows = 0;
    int tileWidth = 0, tileHeight = 0;
    int hGap = 0, vGap = 0;
    bool operator==(const MapGrid&) const = default;
};
// The grid of n files whose first upright photo is w x h.
MapGrid thumbnailMapGrid(int n, int w, int h);

struct MapTile {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MapTile&) const = default;
};
// Tile i (from 0) of the grid: row by row, left to right.
MapTile thumbnailMapTile(const MapGrid& g, int i);

// The photo number of a base name: the third "_" field ("zlt_05_012" -> 12);
// nothing for a name of fewer than three fields.
std::optional<int> thumbnailMapPhotoNumber(const std::string& baseName);

// The fields of a photo's record that the map reads.
struct MapRecord {
    bool displayP3 = false;
    double intervalMs = 0;  // field 6
    double presTime = 0;    // fields 12 and 13, seconds
};
// Nothing when the comment is not a record of at least 14 fields, "Vududadoro", version >= 9.53.
std::optional<MapRecord> readMapRecord(const std::string& userComment);

// The presentation-time step kept from photo to photo (in doubles: steps stay
// exact after days of uptime).
struct PresTimeTracker {
    double previous = 0;
    double deltaMs = 0;
    void next(double t) {
        deltaMs = previous != 0 ? (t - previous) * 1000.0 : 0;
        previous = t;
    }
};

// "%0.1f ; %0.1f" of the interval and the step, "%0.1f" without a step; "" below 1 ms.
std::string thumbnailMapIntervalText(double intervalMs, double deltaMs);
std::string thumbnailMapTitle(const std::string& first, const std::string& last, int width, int height,
                              double runIntervalMs);

// ---- making a map ------------------------------------------------------------------

struct ThumbnailMapResult {
    bool written = false;
    std::filesystem::path file;
    std::string reason;  // why not
    std::int32_t counter = 0;  // the number the map took
};

struct ThumbnailMapJob {
    std::vector<std::filesystem::path> files;  // the set's entries in name order
    std::filesystem::path thumbnailsDir;
    std::int32_t counter = 0;  // thumbnailsCntr before the map
    int threads = 8;
    // Tile i has been drawn (worker thread); `shown` is its picture at tile size.
    std::function<void(int i, int n, const platform::ui::Image& shown)> progress;
    const std::atomic<bool>* cancelled = nullptr;
};
// Makes and writes the map (any thread). The number is the next of `counter`
// after 999 back to 0, passing over numbers whose file exists; the file is
// written under a temporary name and never replaces one.
ThumbnailMapResult makeThumbnailMap(const ThumbnailMapJob& job);

// ---- the dialog --------------------------------------------------------------------------

struct ThumbnailMapLayout {
    double inWidth = 390, inHeight = 844;
    bool iPhone6P = false;
    bool enDarkModeUI = false;
};

class ThumbnailMapHost {
  public:
    virtual ~ThumbnailMapHost() = default;
    virtual platform::ui::ViewController& presenter() = 0;
    virtual platform::ui::ViewPtr containerView2() = 0;
    virtual ThumbnailMapLayout thumbnailMapLayout() = 0;
    virtual void removeMainToolbar() = 0;
    virtual void configMainToolbar() = 0;
    // The set shown in home row `row` (1..4); empty when none.
    virtual std::filesystem::path setDirectoryOfRow(int row) = 0;
    virtual void deselectRowSegment(int row) = 0;
    virtual std::filesystem::path thumbnailsDir() = 0;
    virtual std::int32_t thumbnailsCntr() = 0;
    virtual void storeThumbnailsCntr(std::int32_t n) = 0;
    // The share request (the map alone, as files) and the sheet.
    virtual void shareThumbnailMap(const std::filesystem::path& map) = 0;
};

class ThumbnailMapMaker {
  public:
    explicit ThumbnailMapMaker(ThumbnailMapHost& host);
    ~ThumbnailMapMaker();

    void presentThumbnailMakerAC(int row);
    void craftThumbnailMap(int row);
    void configThumbnailMakerPV();
    bool busy() const { return busy_; }

    const std::shared_ptr<platform::ui::AlertController>& thumbnailMakerAC() const { return thumbnailMakerAC_; }
    const std::shared_ptr<platform::ui::AlertController>& mapNotWrittenAC() const { return mapNotWrittenAC_; }
    const std::shared_ptr<platform::ui::ImageView>& thumbnailMapBackingIV() const { return thumbnailMapBackingIV_; }
    const std::shared_ptr<platform::ui::ProgressView>& thumbnailMakerPV() const { return thumbnailMakerPV_; }
    const std::optional<ThumbnailMapResult>& lastResult() const { return lastResult_; }

  private:
    void finish(const ThumbnailMapResult& r);
    ThumbnailMapHost& host_;
    // Ended first when the maker goes: dialog actions and what the making
    // hands back do nothing then.
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> thumbnailMakerAC_, mapNotWrittenAC_;
    std::shared_ptr<platform::ui::ImageView> thumbnailMapBackingIV_;
    std::shared_ptr<platform::ui::ProgressView> thumbnailMakerPV_;
    bool makeAndShareThumbnailEn_ = false;
    bool busy_ = false;
    std::optional<ThumbnailMapResult> lastResult_;
};

}  // namespace vd
