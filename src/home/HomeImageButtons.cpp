// The picture over the thumbwheel (image button 1), the hidden holders of the
// next first photos, and the decoding of first photos at display size.
#include <mutex>
#include <system_error>

#include "common/Palette.h"
#include "home/HomeScreen.h"
#include "home/RowTags.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Properties.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace fs = std::filesystem;
namespace io = platform::imageio;

namespace {

// Photos from other devices are outside input: larger ones are not decoded.
constexpr std::int64_t kHomeMaxPhotoPixels = 100'000'000;
// Decoded pictures kept for a return visit. The list runs from the newest use to the oldest, and
// the last entry is dropped when a thirteenth comes in.
constexpr size_t kPictureCacheSize = 12;
// Bounds widthCache_ and p3Cache_ alike. Their entries hold just a key and a number, so far more
// of them fit than pictures.
constexpr size_t kWidthCacheSize = 64;

// Joins path, modification time and size, so a photo rewritten under the same name gets a new key
// and its old entry simply ages out. Callers take an empty key as an unreadable file and stop
// before they touch a cache.
std::string cacheKey(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    auto size = fs::file_size(path, ec);
    if (ec) return {};
    return path + "|" + std::to_string(t.time_since_epoch().count()) + "|" + std::to_string(size);
}

}  // namespace

std::atomic<int> HomeScreen::decodesOnMain_{0};

// Reads the header before the pixels, so a file without usable dimensions costs no decode. Each
// failure returns an empty HomePicture, which callers recognise by its null image. It runs on the
// decode queue, so it must not touch the screen's other members.
HomePicture HomeScreen::decodePicture(const std::string& path, int maxWidth, int maxHeight) {
    // Counts the decodes that ran on the main thread, where they would hold up the interface.
    // requestPicture sends its own to the queue.
    if (platform::dispatch::isMainThread()) ++decodesOnMain_;
    HomePicture pic;
    auto props = io::copyProperties(path);
    if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) return {};
    io::DecodeOptions o;
    o.layout = io::PixelLayout::BGRA;
    o.maxPixels = kHomeMaxPhotoPixels;
    // The box is at least one pixel each way, even while the wheel view still has no size.
    auto img = io::decodeImageScaled(path, std::max(1, maxWidth), std::max(1, maxHeight), o);
    if (!img || img->width <= 0 || img->height <= 0) return {};
    pic.image = ui::Image::fromBGRA(img->pixels.data(), img->width, img->height);
    if (pic.image.isNull()) return {};
    // Both sizes come from the header and not from the scaled image, since the rows need the
    // photo's real width. The height uses the same helper with the two sides swapped.
    pic.uprightWidth = uprightPixelWidth(props->pixelWidth, props->pixelHeight, props->orientation);
    pic.uprightHeight = uprightPixelWidth(props->pixelHeight, props->pixelWidth, props->orientation);
    return pic;
}

// A cached photo is shown before this returns. Otherwise the decode goes to the queue, and the
// picture arrives later through showDecodedPictures.
void HomeScreen::requestPicture(const std::string& path, int maxWidth, int maxHeight, const std::string& number) {
    const std::string key = cacheKey(path);
    if (key.empty()) return;
    // Counted before the cache is searched, so that a hit also outdates a decode still under way.
    // Without that, the older photo would replace this one on arrival.
    ++pictureRequest_;
    pictureRequestPath_ = path;
    for (auto it = pictureCache_.begin(); it != pictureCache_.end(); ++it) {
        if (it->key == key) {
            // Moving the list node to the front copies no picture and leaves the iterator valid,
            // so it can still be read on the next line.
            pictureCache_.splice(pictureCache_.begin(), pictureCache_, it);
            showPicture(it->picture, number);
            return;
        }
    }
    if (!decodeQueue_) decodeQueue_ = std::make_unique<platform::dispatch::SerialQueue>("HomePhotoDecodeQueue");
    ++decodeCount_;
    // The job captures this weak hand-over and not the screen itself. Once the hand-over is gone,
    // a waiting job ends without decoding.
    std::weak_ptr<PictureHandOver> handOver = handOver_;
    const std::uint64_t request = pictureRequest_;
    decodeQueue_->async([handOver, request, key, path, number, maxWidth, maxHeight] {
        auto h = handOver.lock();
        if (!h) return;
        DecodedPicture d{request, key, path, number, decodePicture(path, maxWidth, maxHeight)};
        {
            // The queue fills the list and the main thread empties it, hence the lock. The decode
            // is finished by now, so the main thread waits for no more than a push.
            std::lock_guard<std::mutex> lock(h->mu);
            h->ready.push_back(std::move(d));
        }
        // The hand-over is locked afresh here, because the screen may have gone between the decode
        // and this block.
        platform::dispatch::mainAsync([handOver] {
            auto h2 = handOver.lock();
            if (h2 && h2->owner) h2->owner->showDecodedPictures();
        });
    });
}

void HomeScreen::showDecodedPictures() {
    std::vector<DecodedPicture> ready;
    {
        std::lock_guard<std::mutex> lock(handOver_->mu);
        // Taking the whole list at once keeps the lock short and lets the queue go on adding while
        // the pictures are shown.
        ready.swap(handOver_->ready);
    }
    for (auto& d : ready) {
        // A photo that does not decode is not cached: a later visit tries again.
        if (!d.picture.image.isNull()) {
            pictureCache_.push_front({d.key, d.picture});
            if (pictureCache_.size() > kPictureCacheSize) pictureCache_.pop_back();
        }
        // Only the latest request may change the button. If requests 5, 6 and 7 come in during a
        // quick turn of the wheel, all three pictures are cached but only that of 7 is shown.
        if (d.request == pictureRequest_ && d.path == pictureRequestPath_) showPicture(d.picture, d.number);
    }
}

// Shows the finished pictures directly instead of waiting for the blocks posted to the main
// thread; those find an empty list later.
void HomeScreen::finishPictureDecodes() {
    if (decodeQueue_) decodeQueue_->drain();
    showDecodedPictures();
}

void HomeScreen::showPicture(const HomePicture& pic, const std::string& number) {
    if (pic.image.isNull() || !views.imageButton1) return;
    // The frame needs the upright size and not the decoded one: the portrait case compares the
    // photo's pixel width with the wheel view's width, and a scaled size could take the other
    // branch.
    applyOrientationFixIfNecessary(ui::Size(pic.uprightWidth, pic.uprightHeight), 1);
    views.imageButton1->setImage(pic.image);
    state.imageButtonPictureWidth[1] = pic.uprightWidth;
    if (views.imageButton_Label[1]) views.imageButton_Label[1]->setText(number);
}

// Needs just the header, so it is quick enough for the main thread. 0 means unknown; a header that
// cannot be read is not cached, so the next call tries again.
std::int32_t HomeScreen::pictureWidth(const std::string& path) {
    const std::string key = cacheKey(path);
    if (key.empty()) return 0;
    for (auto it = widthCache_.begin(); it != widthCache_.end(); ++it) {
        if (it->key == key) {
            widthCache_.splice(widthCache_.begin(), widthCache_, it);
            return it->width;
        }
    }
    auto props = io::copyProperties(path);
    if (!props) return 0;
    const std::int32_t w = uprightPixelWidth(props->pixelWidth, props->pixelHeight, props->orientation);
    widthCache_.push_front({key, w});
    if (widthCache_.size() > kWidthCacheSize) widthCache_.pop_back();
    return w;
}

// Shares the entry type of the width cache, with 1 for Display P3 and 0 for not. A photo without a
// user comment counts as not P3, and that answer is cached too.
bool HomeScreen::photoIsDisplayP3(const std::string& path) {
    const std::string key = cacheKey(path);
    if (key.empty()) return false;
    for (auto it = p3Cache_.begin(); it != p3Cache_.end(); ++it) {
        if (it->key == key) {
            p3Cache_.splice(p3Cache_.begin(), p3Cache_, it);
            return it->width == 1;
        }
    }
    auto comment = io::readUserComment(path);
    const bool p3 = comment && userCommentIsDisplayP3(*comment);
    p3Cache_.push_front({key, p3 ? 1 : 0});
    if (p3Cache_.size() > kWidthCacheSize) p3Cache_.pop_back();
    return p3;
}

void HomeScreen::configImageButtonsStructure() {
    const auto& g = geom();
    // The earlier recogniser comes off its view first, or one tap on the wheel would be handled
    // twice.
    if (views.imageButtonOneSingleTapGR && views.imageButtonOneSingleTapGR->view())
        views.imageButtonOneSingleTapGR->view()->removeGestureRecognizer(views.imageButtonOneSingleTapGR);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->numberOfTapsRequired = 1;
    tap->addTarget(this, "singleTapDetectedForImageButton1:", [this](ui::GestureRecognizer&) {
        singleTapDetectedForImageButton1();
    });
    views.imageButtonOneSingleTapGR = tap;

    const double border = g.device.iPhone6P ? 0.67 : 1.0;
    const double radius = g.device.iPhone6P ? 3.33 : 5.0;
    if (views.imageButton1) views.imageButton1->removeFromSuperview();
    views.imageButton1 = std::make_shared<ui::ImageView>();
    // The picture takes no touches, because the tap recogniser sits on the wheel view around it.
    views.imageButton1->setUserInteractionEnabled(false);
    views.imageButton1->setAccessibilityIdentifier("imageButton1");
    for (int n = 2; n <= 6; ++n) {
        if (views.imageButton[n]) views.imageButton[n]->removeFromSuperview();
        views.imageButton[n] = ui::Button::buttonWithType(ui::ButtonType::Custom);
    }
    std::vector<ui::View*> all{views.imageButton1.get()};
    for (int n = 2; n <= 6; ++n) all.push_back(views.imageButton[n].get());
    for (auto* v : all) {
        v->setBorderWidth(border);
        v->setCornerRadius(radius);
        v->setClipsToBounds(true);
        v->setBorderColor(CustomColors::customColorVududadoro());
    }
    for (int n = 1; n <= 6; ++n) {
        if (views.imageButton_Label[n]) views.imageButton_Label[n]->removeFromSuperview();
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 300, 30));
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setUserInteractionEnabled(false);
        l->setAccessibilityIdentifier(platform::str::format("imageButton%d_Label", n));
        views.imageButton_Label[n] = l;
    }
    // The new holders have no photo yet, and the rows would otherwise read the widths of the old
    // ones.
    state.imageButtonPictureWidth.fill(0);
}

// Takes the picture, holders and labels off their parents and puts the first picture and label
// onto the current wheel view. The wheel must therefore be built before this is called.
void HomeScreen::configImageButtonsWithVududadoro(bool) {
    if (!views.imageButton1) configImageButtonsStructure();
    if (views.imageButton1) views.imageButton1->removeFromSuperview();
    for (int n = 2; n <= 6; ++n)
        if (views.imageButton[n]) views.imageButton[n]->removeFromSuperview();
    for (int n = 1; n <= 6; ++n)
        if (views.imageButton_Label[n]) views.imageButton_Label[n]->removeFromSuperview();
    views.imageButton1->setBorderColor(CustomColors::customColorVududadoro());
    for (int n = 2; n <= 6; ++n) views.imageButton[n]->setBorderColor(CustomColors::customColorVududadoro());

    state.imageButtonsLoadedWithVududadoro = true;
    state.nameOfSubDirForIB1.clear();

    const auto count = static_cast<std::int32_t>(state.listOfFilesInDocsDir.size());
    std::int32_t num = std::min<std::int32_t>(count, 4);
    // Counts the sets from the offset to the end, at most four: 10 sets at offset 8 give 2. At an
    // offset past the end it is 0 or less, and the picture is not put on the wheel.
    num = std::min<std::int32_t>(num, count - state.blPtrOffset);
    configImageButtonsAlignment(true, num);

    auto& wheelView = views.customNavThumbwheelView;
    if (num >= 1 && wheelView) {
        auto& tap = views.imageButtonOneSingleTapGR;
        // Removed before it is added again below, so that a second run on the same wheel view does
        // not leave it there twice.
        wheelView->removeGestureRecognizer(tap);
        // A square of plain colour holds the place until the first photo is decoded.
        applyOrientationFixIfNecessary(ui::Size(1, 1), 1);
        views.imageButton1->setImage(
            ui::Image::filled(ui::Size(1, 1), CustomColors::customColorVududadoro()));
        wheelView->addSubview(views.imageButton1);
        wheelView->addGestureRecognizer(tap);
        configHomeViewHoverGestureRecognizer();
        // Added after the picture, so that the set number lies over it.
        wheelView->addSubview(views.imageButton_Label[1]);
    }
    // Comes last because a cached photo is drawn at once and needs the picture in its place.
    if (count > 0) navThumbwheelImageButtonsUpdateAction(state.blPtrOffset);
}

void HomeScreen::configImageButtonsAlignment(bool, std::int32_t) {
    const auto& g = geom();
    if (views.customNavThumbwheelView && views.imageButton1) {
        ui::Rect f = views.customNavThumbwheelView->frame();
        views.imageButton1->setCenter(ui::Point(f.width() / 2, f.height() / 2));
    }
    auto& l = views.imageButton_Label[1];
    if (!l) return;
    const bool big = g.device.iPhone6P;
    l->setCenter(g.portrait() ? (big ? ui::Point(20, 20) : ui::Point(30, 30))
                              : (big ? ui::Point(50, 20) : ui::Point(75, 30)));
    l->setFont(ui::Font::withName("helveticaNeue-Bold", big ? 20 : 30));
    l->setTextColor(g.enDarkModeUI ? ui::Color::white() : ui::Color::black());
}

// Fits the picture into the wheel view, keeping its shape, and centres it. With a view and wheel
// of 300 x 200 and m = -10, a 4000 x 3000 photo first gets W = 290 and H = 217.5. That is over
// 200, so H becomes 190 and W about 253.3.
void HomeScreen::applyOrientationFixIfNecessary(ui::Size size, std::int32_t buttonNumber) {
    if (buttonNumber != 1 || !views.imageButton1 || !views.customNavThumbwheelView) return;
    const ui::Rect V = views.customNavThumbwheelView->frame();
    const double Vw = V.width(), Vh = V.height();
    // Taken off the whole side, so a centred picture keeps 5 or 7.5 points free at each end.
    const double m = geom().device.screenScale == 3.0 ? -10 : -15;
    const double w = size.width, h = size.height;
    // Written as a negation so that a NaN is refused as well, before the divisions below.
    if (!(w > 0) || !(h > 0)) return;
    const double wheelHeight = views.customNavThumbwheel ? views.customNavThumbwheel->frame().height() : Vh;
    double W = 0, H = 0;
    if (w > h) {
        const float r = static_cast<float>(h / w);
        W = Vw + m;
        H = W * r;
        if (H > wheelHeight) {
            const float r2 = static_cast<float>(w / h);
            H = Vh + m;
            W = H * r2;
        }
    } else {
        const float r = static_cast<float>(w / h);
        // A portrait photo more than three times as wide in pixels as the view is in points starts
        // from the width. In the 300 x 200 view, 3000 x 4000 gives W = 300 and H = 400, which is
        // over 190, so it ends at 142.5 x 190.
        if (w / 3 > Vw) {
            W = Vw;
            H = W / r;
            if (H > Vh + m) {
                H = Vh + m;
                W = H * r;
            }
        } else {
            H = Vh + m;
            W = H * r;
        }
    }
    views.imageButton1->setFrame(ui::Rect(0, 0, W, H));
    views.imageButton1->setCenter(ui::Point(Vw / 2, Vh / 2));
}

// Looks at up to four sets from the offset on. The first becomes the visible picture; the others
// just leave their width and number in the hidden holders.
void HomeScreen::navThumbwheelImageButtonsUpdateAction(std::int32_t offset) {
    const auto& list = state.listOfFilesInDocsDir;
    const auto N = static_cast<std::int32_t>(list.size());
    if (N < 1) return;
    ++imageRefreshes_;
    const std::int32_t n = std::min<std::int32_t>(N, 4);
    const fs::path setsDir = host_.homePaths().vududadoro();
    int pixelW = 600, pixelH = 600;
    if (views.customNavThumbwheelView) {
        // Turns points into pixels for the decoder: a view of 300 x 200 at scale 3 asks for 900 x
        // 600.
        const double scale = std::max(1.0, geom().device.screenScale);
        pixelW = static_cast<int>(views.customNavThumbwheelView->frame().width() * scale);
        pixelH = static_cast<int>(views.customNavThumbwheelView->frame().height() * scale);
    }
    int j = 0;
    // The 64-bit counter keeps offset + n from overflowing. j advances for skipped sets too, so
    // holder j + 1 belongs to set offset + j.
    for (std::int64_t k = offset; k < static_cast<std::int64_t>(offset) + n; ++k, ++j) {
        if (k < 0 || k >= N) continue;
        const fs::path dir = setsDir / list[static_cast<size_t>(k)];
        auto entries = sortedEntriesOfSet(dir);
        if (entries.empty()) continue;
        const std::string photo = (dir / entries.front()).string();
        const std::string number = setNumberLabelFromPhotoName(entries.front());
        if (j == 0) {
            // The width the rows read is the header's, known at once; the pixels follow.
            if (const std::int32_t w = pictureWidth(photo); w > 0) state.imageButtonPictureWidth[1] = w;
            requestPicture(photo, pixelW, pixelH, number);
        } else {
            // The hidden holders keep only what the rows read of them: the width.
            const std::int32_t w = pictureWidth(photo);
            if (w <= 0) continue;
            state.imageButtonPictureWidth[j + 1] = w;
            if (views.imageButton_Label[j + 1]) views.imageButton_Label[j + 1]->setText(number);
        }
    }
}

void HomeScreen::singleTapDetectedForImageButton1() {
    // Opening the player from the delete or share mode would leave the mode's
    // buttons on a screen that no longer matches them: refused.
    if (state.lockoutDueToEditRows || state.lockoutDueToPublish) return;
    // Keeps the wheel view and the recogniser that is calling alive to the end of this method,
    // even if the controller replaces them meanwhile.
    auto keepView = views.customNavThumbwheelView;
    auto keepTap = views.imageButtonOneSingleTapGR;
    state.ibAction = 1;
    state.blAction = 0;
    // The list is read from disk again before the offset is checked against it, so a set removed
    // in the meantime cannot lead to an index past the end.
    state.listOfFilesInDocsDir = getSortedListOfFilesInVududadoroDir(host_.homePaths().vududadoro());
    const auto count = static_cast<std::int32_t>(state.listOfFilesInDocsDir.size());
    if (state.blPtrOffset < 0 || state.blPtrOffset >= count) return;
    state.nameOfSubDirForIB1 = state.listOfFilesInDocsDir[static_cast<size_t>(state.blPtrOffset)];
    host_.startDisplayVC(1, state.nameOfSubDirForIB1);
}

}  // namespace vd
