/*
 * Turns a set of photos into one large JPEG map of labelled tiles and runs the dialog that asks
 * for it. makeThumbnailMap does the whole job on the thread that calls it: it reads the labels,
 * decodes the tiles in parallel, draws them on one canvas, encodes that and publishes the file
 * under a free number. ThumbnailMapMaker is the interface side: it shows the dialog, fills a job
 * from its host, runs it on a global queue and takes progress and result back on the main thread.
 * Its busy_ flag spans the time from the start of a job to finish, so jobs do not overlap.
 */
#include "video/ThumbnailMap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Icc.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"

namespace vd {

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;
namespace str = platform::str;

namespace {

ui::Font mapFont() {
    return ui::Font::withName("helveticaNeue-Bold", 50);
}

// The base name a file's number label is read from: the name without its
// extension for photos, the previous photo's otherwise.
std::string baseNameFor(const fs::path& file, const std::string& previous) {
    // The comparison is case-sensitive: "a.JPG" counts as another extension and keeps the previous
    // base name, which is the empty string for the first file.
    const std::string ext = file.extension().string();
    if (ext == ".jpg" || ext == ".heic" || ext == ".rgb2") return file.stem().string();
    return previous;
}

// The photo's size with its orientation applied; 0 x 0 when it is no image.
std::pair<int, int> uprightSize(const fs::path& file) {
    const auto p = io::copyProperties(file);
    if (!p || p->pixelWidth <= 0 || p->pixelHeight <= 0) return {0, 0};
    // EXIF orientations 5 to 8 include a quarter turn, so the sides swap: 4032 x 3024 with
    // orientation 6 gives 3024 x 4032.
    if (p->orientation >= 5 && p->orientation <= 8) return {p->pixelHeight, p->pixelWidth};
    return {p->pixelWidth, p->pixelHeight};
}

// What the tiles and the title say, read from the photos' records in file order.
struct MapLabels {
    bool displayP3 = false;  // the first file's record says so
    // The sum of the intervals that count, for the title only; the tiles use intervalText.
    double runIntervalMs = 0;
    std::vector<std::string> numberText, intervalText;  // per file; "" for none
};

// Has to go through the files one by one and in order, because the presentation time tracker and
// the base name both carry over from one photo to the next.
MapLabels readMapLabels(const std::vector<fs::path>& files) {
    const int n = static_cast<int>(files.size());
    MapLabels l;
    PresTimeTracker pres;
    l.numberText.resize(static_cast<std::size_t>(n));
    l.intervalText.resize(static_cast<std::size_t>(n));
    std::string base;
    for (int i = 0; i < n; ++i) {
        const auto comment = io::readUserComment(files[static_cast<std::size_t>(i)]);
        const auto rec = comment ? readMapRecord(*comment) : std::nullopt;
        // The first file alone decides this for the whole map; makeThumbnailMap picks the colour
        // profile by it.
        if (i == 0) l.displayP3 = rec && rec->displayP3;
        double v = 0;
        // A photo without a record leaves the tracker untouched, so its interval text is made from
        // v = 0 and the delta as it stood after the last photo that had one.
        if (rec) {
            pres.next(rec->presTime);
            v = rec->intervalMs;
        }
        // The first photo's interval never counts: 40, 33.5, 0.4 and 33.5 add up to 67. Comparing
        // the double itself avoids converting a value too large for int, and a NaN fails the test
        // instead of spoiling the sum.
        if (i > 0 && v >= 1.0) l.runIntervalMs += v;  // int(v) >= 1, for any value
        base = baseNameFor(files[static_cast<std::size_t>(i)], base);
        if (auto num = thumbnailMapPhotoNumber(base)) l.numberText[static_cast<std::size_t>(i)] = str::format("%d", *num);
        l.intervalText[static_cast<std::size_t>(i)] = thumbnailMapIntervalText(v, pres.deltaMs);
    }
    return l;
}

// The tiles, decoded in parallel at the smallest JPEG scale that covers them
// (on the calling thread and up to 15 others); a file that does not decode,
// or is not reached before the job is cancelled, leaves its tile null.
std::vector<ui::Image> decodeMapTiles(const ThumbnailMapJob& job, const MapGrid& g) {
    const int n = static_cast<int>(job.files.size());
    std::vector<ui::Image> tiles(static_cast<std::size_t>(n));
    // The counter gives each index to exactly one thread. The threads thus write to different
    // elements of a vector that is not resized meanwhile, and need no lock.
    std::atomic<int> next{0};
    auto decodeTiles = [&] {
        for (int i; (i = next.fetch_add(1)) < n;) {
            // Looked at once per tile: a decode under way is finished, and the index just taken
            // stays a null tile.
            if (job.cancelled && job.cancelled->load()) return;
            io::DecodeOptions o;
            o.layout = io::PixelLayout::BGRA;
            auto img = io::decodeImageScaled(job.files[static_cast<std::size_t>(i)], g.tileWidth, g.tileHeight, o);
            if (!img || img->width <= 0) continue;
            // The decoded image may be larger than the tile, so it is brought to the exact tile
            // size here, in parallel, and not during the drawing, which is serial.
            tiles[static_cast<std::size_t>(i)] =
                ui::Image::fromBGRA(img->pixels.data(), img->width, img->height, img->bytesPerRow())
                    .scaled(g.tileWidth, g.tileHeight);
        }
    };
    // No more threads than files, and at least one: 8 threads asked for with 3 files gives 3, and
    // 0 asked for gives 1.
    const int threads = std::max(1, std::min({job.threads, n, 16}));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does its own share below.
    for (int t = 1; t < threads; ++t) pool.emplace_back(decodeTiles);
    decodeTiles();
    // The threads work on this function's locals by reference, so all of them must have ended
    // before it returns.
    for (auto& t : pool) t.join();
    return tiles;
}

// Draws the tiles with their labels in file order, telling `job.progress`
// of each, then the title, into the kMapWidth x kMapHeight canvas.
void drawMap(std::uint8_t* bgra, const ThumbnailMapJob& job, const MapGrid& g, const MapLabels& labels,
             const std::vector<ui::Image>& tiles, const std::string& title, const ui::Font& font) {
    const int n = static_cast<int>(job.files.size());
    ui::drawIntoBgrx(bgra, kMapWidth, kMapHeight, static_cast<std::size_t>(kMapWidth) * 4,
                     CustomColors::customColorDarkModeDark(), [&](ui::Canvas& c) {
        for (int i = 0; i < n; ++i) {
            const MapTile t = thumbnailMapTile(g, i);
            const auto& tile = tiles[static_cast<std::size_t>(i)];
            if (!tile.isNull()) c.drawImage(tile, ui::Rect(t.x, t.y, t.width, t.height));
            // `at` is the height of the text's centre as a fraction of the tile: 0.8125 in a tile
            // 400 high puts it 325 below the tile's top. The text is centred across the tile as
            // well.
            auto label = [&](const std::string& text, double at, const ui::Color& colour) {
                if (text.empty()) return;
                const ui::Size s = ui::measureText(text, font);
                c.drawText(text, ui::Rect(t.x + t.width / 2 - s.width / 2, t.y + at * t.height - s.height / 2, s.width, s.height),
                           font, colour, ui::TextAlignment::Left, 1);
            };
            label(labels.numberText[static_cast<std::size_t>(i)], 0.8125, ui::Color::white());
            label(labels.intervalText[static_cast<std::size_t>(i)], 0.9375, ui::Color::yellow());
            // Called for null tiles too, so the progress still reaches n of n when some photos did
            // not decode. It runs on the drawing thread.
            if (job.progress) job.progress(i, n, tile);
        }
        const ui::Size s = ui::measureText(title, font);
        // The title is centred on x = 3840: one 1000 wide starts at 3340.
        c.drawText(title, ui::Rect(3840 - s.width / 2, 50, s.width, s.height), font, ui::Color::white(),
                   ui::TextAlignment::Left, 1);
    });
}

// Writes the encoded map under the next number after `job.counter` whose
// file does not exist; the map is never written over an older one.
ThumbnailMapResult publishMap(const ThumbnailMapJob& job, const platform::Data& jpeg) {
    ThumbnailMapResult r;
    std::int32_t number = job.counter;
    for (int tries = 0; tries < 1000; ++tries) {
        // Numbers run from 0 to 999 and wrap: after 998 comes 999, then 0. With 1000 tries each
        // number is tested once, the counter's own number last if it lies in that range.
        number = number + 1 >= 1000 ? 0 : number + 1;
        const fs::path dest = job.thumbnailsDir / str::format("thumb_%d.jpg", number);
        std::error_code ec;
        // The status of the entry itself is asked, so a dangling symbolic link also counts as
        // taken, as does an entry whose status cannot be read.
        if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) continue;
        const fs::path tmp = job.thumbnailsDir / str::format(".thumb_%d.jpg.tmp", number);
        // A temporary file left by an interrupted run would have this same name, so it is cleared
        // before a new one is written.
        fs::remove(tmp, ec);
        int err = platform::files::writeNewFileDurably(tmp, jpeg.data(), jpeg.size());
        if (err == 0) err = platform::files::publishWithoutReplacing(tmp, dest);
        // The name can be taken between the check above and the publishing; the next number is
        // tried then, instead of failing the job.
        if (err == EEXIST) continue;
        if (err != 0) {
            r.reason = std::string("the map could not be written: ") + std::strerror(err);
            r.counter = number;
            return r;
        }
        r.written = true;
        r.file = dest;
        r.counter = number;
        return r;
    }
    r.reason = "every map number is taken";
    return r;
}

}  // namespace

ThumbnailMapResult makeThumbnailMap(const ThumbnailMapJob& job) {
    ThumbnailMapResult r;
    const int n = static_cast<int>(job.files.size());
    // Must come first: front() and back() below are undefined on an empty list.
    if (n == 0) {
        r.reason = "the set holds no photo";
        return r;
    }
    // The first photo's upright size shapes the grid for the whole set; an unreadable one passes 0
    // x 0 to thumbnailMapGrid.
    const auto [w0, h0] = uprightSize(job.files.front());
    const MapGrid g = thumbnailMapGrid(n, w0, h0);
    const MapLabels labels = readMapLabels(job.files);
    const std::vector<ui::Image> tiles = decodeMapTiles(job, g);
    // A cancelled decode leaves tiles null, so going on would publish a map with gaps. This is the
    // last look at the flag: from here on the job runs to its end.
    if (job.cancelled && job.cancelled->load()) {
        r.reason = "stopped";
        return r;
    }
    // The size in the title is that of the last photo, not of the first one that shaped the grid.
    const auto [wl, hl] = uprightSize(job.files.back());
    const std::string title = thumbnailMapTitle(job.files.front().filename().string(),
                                                job.files.back().filename().string(), wl, hl, labels.runIntervalMs);
    const ui::Font font = mapFont();
    // The canvas is the encoder's input as it is: no copy, no conversion.
    std::vector<std::uint8_t> bgra;
    try {
        // The cast makes the whole product size_t, so it cannot overflow int.
        bgra.resize(static_cast<std::size_t>(kMapWidth) * kMapHeight * 4);
    } catch (const std::bad_alloc&) {
        r.reason = "no memory for the map";
        return r;
    }
    drawMap(bgra.data(), job, g, labels, tiles, title, font);
    io::EncodeOptions eo;
    eo.quality = 0.99f;
    // Only the profile is attached; the canvas pixels are not converted here.
    if (labels.displayP3) eo.iccProfile = io::displayP3IccProfile();
    const auto jpeg = io::encodeJpeg(io::ImageView{bgra.data(), kMapWidth, kMapHeight, 0, io::PixelLayout::BGRX}, eo);
    // Swapping with an empty vector really frees the canvas, where clear() would keep its memory
    // during the file writing.
    std::vector<std::uint8_t>().swap(bgra);
    if (!jpeg) {
        r.reason = "the map could not be encoded";
        return r;
    }
    return publishMap(job, *jpeg);
}

// ---------------------------------------------------------------------------

ThumbnailMapMaker::ThumbnailMapMaker(ThumbnailMapHost& host) : host_(host) {}

// Ends the context that wraps the maker's callbacks, so a job still running cannot call into a
// destroyed maker. The job itself is not stopped here; it works on its own copy of the input.
ThumbnailMapMaker::~ThumbnailMapMaker() { context_.end(); }

// Builds a fresh progress bar for each dialog but leaves it out of any view; the Make actions add
// it to the backing view.
void ThumbnailMapMaker::configThumbnailMakerPV() {
    const ThumbnailMapLayout g = host_.thumbnailMapLayout();
    if (thumbnailMakerPV_) thumbnailMakerPV_->removeFromSuperview();
    // Nine tenths of the width, at most 362: a width of 390 gives 351, one of 430 gives 362
    // instead of 387.
    thumbnailMakerPV_ = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, std::min(0.9 * g.inWidth, 362.0), 30));
    thumbnailMakerPV_->setCenter(ui::Point(g.inWidth / 2, g.inHeight / 2));
    thumbnailMakerPV_->setTransform(ui::AffineTransform::makeScale(1, 3));
    thumbnailMakerPV_->setTrackTintColor(ui::Color::white());
    thumbnailMakerPV_->setProgressTintColor(CustomColors::customColorAppIcon());
    thumbnailMakerPV_->setAccessibilityIdentifier("thumbnailMakerPV");
}

void ThumbnailMapMaker::presentThumbnailMakerAC(int row) {
    if (busy_) {
        // One map at a time.
        host_.deselectRowSegment(row);
        return;
    }
    const ThumbnailMapLayout g = host_.thumbnailMapLayout();
    // Each button of the dialog puts the toolbar back through configMainToolbar.
    host_.removeMainToolbar();
    if (thumbnailMapBackingIV_) thumbnailMapBackingIV_->removeFromSuperview();
    makeAndShareThumbnailEn_ = false;
    auto iv = std::make_shared<ui::ImageView>(ui::Rect(0, 0, g.inWidth, g.inHeight));
    iv->setZPosition(101);
    iv->setCenter(ui::Point(g.inWidth / 2, g.inHeight / 2));
    iv->setContentMode(ui::ContentMode::ScaleAspectFill);
    iv->setBackgroundColor(g.enDarkModeUI ? CustomColors::customColorDarkModeDark() : ui::Color::white());
    iv->setBorderColor(CustomColors::customColorVududadoro());
    iv->setBorderWidth(g.iPhone6P ? 1.33 : 2);
    iv->setCornerRadius(g.iPhone6P ? 3.33 : 5);
    iv->setClipsToBounds(true);
    iv->setAccessibilityIdentifier("thumbnailMapBackingIV");
    thumbnailMapBackingIV_ = iv;
    if (auto c = host_.containerView2()) c->addSubview(iv);
    configThumbnailMakerPV();

    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // The two Make buttons differ only in `share`, which is kept in makeAndShareThumbnailEn_ until
    // finish reads it.
    auto make = [this, row](bool share) {
        return context_.wrap([this, row, share](ui::AlertAction&) {
            thumbnailMakerAC_.reset();
            makeAndShareThumbnailEn_ = share;
            if (thumbnailMapBackingIV_ && thumbnailMakerPV_) thumbnailMapBackingIV_->addSubview(thumbnailMakerPV_);
            craftThumbnailMap(row);
            host_.configMainToolbar();
        });
    };
    ac->addAction(ui::AlertAction::actionWithTitle("Make & Share", ui::AlertActionStyle::Default, make(true)));
    ac->addAction(ui::AlertAction::actionWithTitle("Make ONLY", ui::AlertActionStyle::Default, make(false)));
    // Undoes the preparation: the backing view goes, the toolbar comes back and the row is
    // deselected, with no job started.
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this, row](ui::AlertAction&) {
                                                       thumbnailMakerAC_.reset();
                                                       if (thumbnailMapBackingIV_) thumbnailMapBackingIV_->removeFromSuperview();
                                                       thumbnailMapBackingIV_.reset();
                                                       host_.configMainToolbar();
                                                       host_.deselectRowSegment(row);
                                                   })));
    thumbnailMakerAC_ = ac;
    host_.presenter().presentViewController(ac, false);
    ac->setAttributedTitle({"\nThumbnail Maker\n&\nVizod Burstling Analyzer", ui::Font::withName("helveticaNeue-Bold", 18),
                            ui::Color::blue()});
    ac->setAttributedMessage({std::string("\n1.) The file will be written into your\n\nVududadoro/Thumbnails\n\nfolder.") +
                                  "\n\n2.) See your Files app !\n",
                              ui::Font::withName("helveticaNeue-Bold", 16), ui::Color::black()});
    if (const auto& v = ac->view()) {
        v->setTintColor(ui::Color::blue());
        // The blocks to style lie two levels down; when either level is empty the styling is
        // skipped, as indexing [0] would be out of range.
        if (!v->subviews().empty() && !v->subviews()[0]->subviews().empty())
            for (const auto& s : v->subviews()[0]->subviews()[0]->subviews()) {
                s->setAlpha(1.0);
                s->setBackgroundColor(CustomColors::customColorTextLight());
                s->setBorderColor(CustomColors::customColorAppIcon());
                s->setBorderWidth(g.iPhone6P ? 3.33 : 5);
                s->setCornerRadius(g.iPhone6P ? 6.67 : 10);
            }
    }
}

void ThumbnailMapMaker::craftThumbnailMap(int row) {
    const fs::path set = host_.setDirectoryOfRow(row);
    ThumbnailMapJob job;
    // An empty path leaves the job without files; makeThumbnailMap then answers with a reason, and
    // finish shows it like any other failure.
    if (!set.empty()) {
        auto names = platform::files::listDirectory(set, true);
        // This order sets the tiles' places and the first and last names in the title. It compares
        // text, so "a_10.jpg" comes before "a_2.jpg".
        std::sort(names.begin(), names.end());
        for (auto& name : names) job.files.push_back(set / name);
    }
    job.thumbnailsDir = host_.thumbnailsDir();
    job.counter = host_.thumbnailsCntr();
    busy_ = true;
    // The making touches nothing of the maker; what it hands back runs on the
    // main thread while the maker lasts.
    auto step = context_.wrap([this](int i, int n, const ui::Image& shown) {
        // i counts from 0, so the first of 4 tiles shows 0.25 and the last shows 1.
        if (thumbnailMakerPV_) thumbnailMakerPV_->setProgress(static_cast<float>(i + 1) / static_cast<float>(n));
        // A null tile leaves the previous photo on screen.
        if (thumbnailMapBackingIV_ && !shown.isNull()) thumbnailMapBackingIV_->setImage(shown);
    });
    auto made = context_.wrap([this](const ThumbnailMapResult& r) { finish(r); });
    // Called on the thread that draws the map, so it only posts to the main thread, where the
    // views are touched.
    job.progress = [step](int i, int n, const ui::Image& shown) {
        platform::dispatch::mainAsync([step, i, n, shown]() mutable { step(i, n, shown); });
    };
    // The job and the callback are captured by value, since this method returns long before the
    // map is made.
    platform::dispatch::globalHighAsync([made, job] {
        const ThumbnailMapResult r = makeThumbnailMap(job);
        platform::dispatch::mainAsync([made, r]() mutable { made(r); });
    });
}

void ThumbnailMapMaker::finish(const ThumbnailMapResult& r) {
    // Cleared before the outcome is looked at, so a failed map does not block the next one.
    busy_ = false;
    lastResult_ = r;
    // Stored only for a written file, so after a failure the next job starts its search from the
    // same number.
    if (r.written) host_.storeThumbnailsCntr(r.counter);
    if (thumbnailMapBackingIV_) thumbnailMapBackingIV_->removeFromSuperview();
    thumbnailMapBackingIV_.reset();
    if (!r.written) {
        VD_LOG(platform::log::kLogVideo, Error, "the thumbnail map was not written: %s", r.reason.c_str());
        auto ac = ui::AlertController::alertControllerWithTitle("", "");
        ac->setAttributedTitle({"\nMap Not Written", ui::Font::withName("helveticaNeue-Bold", 18), ui::Color::red()});
        ac->setAttributedMessage({"\n" + r.reason + "\n", ui::Font::withName("helveticaNeue-Bold", 16), ui::Color::black()});
        ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default,
                                                       context_.wrap([this](ui::AlertAction&) { mapNotWrittenAC_.reset(); })));
        mapNotWrittenAC_ = ac;
        host_.presenter().presentViewController(ac, false);
        return;
    }
    // The flag still holds the choice made for this map, because presentThumbnailMakerAC returns
    // before resetting it while busy_ is set.
    if (makeAndShareThumbnailEn_) host_.shareThumbnailMap(r.file);
}

}  // namespace vd
