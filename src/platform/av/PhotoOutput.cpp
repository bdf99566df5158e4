/*
 * Turns a photo request into a synthetic photo in two steps: the caller's thread checks the
 * request and claims the output, then the delegate queue builds the photo and calls the delegate.
 * A camera and a live delegate queue must be set first. The camera's format, exposure and look are
 * read when the photo is built, not when it is asked for, so changes in between show in it. The
 * mutex guards the camera, queue, scripts, size override and kept photos, while switches and
 * counters are atomics. That mutex is not recursive, so code holding it must not call a method
 * that locks it.
 */
#include "platform/av/PhotoOutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/av/DeviceFrameLook.h"
#include "platform/av/MediaClock.h"
#include "platform/av/TestPattern.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"

namespace platform::av {

namespace {

// Starts at 1, so 0 is never handed out first; atomic because settings may be made on several
// threads at once.
std::atomic<std::int64_t> gNextSettingsID{1};

// The disparity map has this fixed size whatever the photo's size is.
constexpr int kDisparityWidth = 768;
constexpr int kDisparityHeight = 576;
// Mosaic samples run from black to white, a span of 15871 steps; the same two levels go into the
// RAW header, so both must change together.
constexpr std::uint16_t kRawBlack = 512;
constexpr std::uint16_t kRawWhite = 16383;

// XYZ (D65) to camera of the simulated sensor: the sRGB primaries' inverse.
constexpr std::array<float, 9> kSensorColorMatrix{3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                                  0.0415f, 0.0557f,  -0.2040f, 1.0570f};

}  // namespace

// Moves the sign to bit 15, rebiases the exponent from 127 to 15 and cuts the mantissa from 23
// bits to 10. For 1.0 the exponent becomes 15 and the result is 0x3c00.
std::uint16_t floatToHalf(float f) {
    std::uint32_t x;
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    std::int32_t exp = static_cast<std::int32_t>((x >> 23) & 0xff) - 127 + 15;
    std::uint32_t mant = x & 0x7fffffu;
    // An exponent of all ones is infinity or NaN. A NaN gets a mantissa bit set, since with an
    // empty mantissa it would turn into infinity.
    if (((x >> 23) & 0xff) == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00u | (mant ? 0x200u : 0));
    // Magnitudes of 65536 and up have no half value and become infinity of the same sign.
    if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (exp <= 0) {
        // Below 2^-25 even rounding up cannot reach the smallest half, 2^-24, so a signed zero is
        // left.
        if (exp < -10) return static_cast<std::uint16_t>(sign);
        // Subnormal halves have no implied leading one, so it is made explicit before the shift.
        // For 2^-15, exp is 0, the shift is 14 and 0x800000 becomes 0x200, which is 512 steps of
        // 2^-24.
        mant |= 0x800000u;
        const int shift = 14 - exp;
        std::uint32_t h = mant >> shift;
        // The highest bit shifted out decides the rounding; a tie goes away from zero.
        if ((mant >> (shift - 1)) & 1u) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    // Exponent and mantissa sit side by side, so rounding up may run from one into the other:
    // 65520 gives 0x7bff, then 0x7c00, which is infinity.
    std::uint32_t h = sign | (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
    if (mant & 0x1000u) ++h;  // round to nearest (a carry into the exponent is right)
    return static_cast<std::uint16_t>(h);
}

// Every half value fits a float exactly, so nothing is rounded here; only the exponent's bias and
// the mantissa's position change.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1fu;
    std::uint32_t mant = h & 0x3ffu;
    std::uint32_t x;
    if (exp == 0) {
        if (mant == 0) {
            // Keeps the sign, so negative zero survives the round trip.
            x = sign;
        } else {
            // A subnormal half is a normal float: the mantissa moves up until its leading one
            // reaches bit 10, and the exponent drops by one for each shift. For 0x0001 that is ten
            // shifts, from 113 to 103, which is 2^-24.
            exp = 127 - 15 + 1;
            while (!(mant & 0x400u)) {
                mant <<= 1;
                --exp;
            }
            // The leading one is implied in a normal float, so it must not stay in the mantissa.
            mant &= 0x3ffu;
            x = sign | (exp << 23) | (mant << 13);
        }
    } else if (exp == 31) {
        // Infinity keeps its empty mantissa and a NaN its payload bits.
        x = sign | 0x7f800000u | (mant << 13);
    } else {
        x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// Tests the pixel's centre against an ellipse with half-axes of 0.25 w and 0.4 h, centred across
// but at 0.55 h down. At 768 x 576 the centre is (384, 316.8), and row 316 is lit from x = 192 to
// 575. An empty size gives 0 before any division.
std::uint8_t simulatedMatteValue(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    const double dx = (x + 0.5 - w / 2.0) / (w * 0.25);
    const double dy = (y + 0.5 - h * 0.55) / (h * 0.4);
    return dx * dx + dy * dy <= 1.0 ? 255 : 0;
}

// ---------------------------------------------------------------- settings

PhotoSettings::PhotoSettings() : uniqueID_(gNextSettingsID.fetch_add(1)) {}

std::shared_ptr<PhotoSettings> PhotoSettings::photoSettingsWithFormat(FourCC pixelFormat) {
    // The constructor is private, so make_shared cannot reach it and the object is made with new.
    std::shared_ptr<PhotoSettings> s(new PhotoSettings());
    s->processedFormat_ = pixelFormat;
    return s;
}

std::shared_ptr<PhotoSettings> PhotoSettings::photoSettingsWithRawPixelFormatType(FourCC rawPixelFormat,
                                                                                  PhotoFileType fileType) {
    std::shared_ptr<PhotoSettings> s(new PhotoSettings());
    // A nonzero format here is what makes the settings count as RAW.
    s->rawPixelFormat_ = rawPixelFormat;
    s->rawFileType_ = fileType;
    return s;
}

// Copies field by field, leaving out the ID and the served flag. A new request option must be
// added here too, or the copy silently loses it.
std::shared_ptr<PhotoSettings> PhotoSettings::photoSettingsFromPhotoSettings(const PhotoSettings& other) {
    std::shared_ptr<PhotoSettings> s(new PhotoSettings());
    s->processedFormat_ = other.processedFormat_;
    s->rawPixelFormat_ = other.rawPixelFormat_;
    s->rawFileType_ = other.rawFileType_;
    s->matte_ = other.matte_;
    s->depth_ = other.depth_;
    return s;
}

// ---------------------------------------------------------------- output

PhotoOutput::PhotoOutput() : connection_(this, MediaType::Video) {}

PhotoOutput::~PhotoOutput() = default;

void PhotoOutput::attachDevice(std::shared_ptr<CaptureDevice> device) {
    std::lock_guard lock(mu_);
    device_ = std::move(device);
}

// Returns an owning copy, so the camera stays alive for the caller after the lock is released.
std::shared_ptr<CaptureDevice> PhotoOutput::device() const {
    std::lock_guard lock(mu_);
    return device_;
}

std::vector<FourCC> PhotoOutput::availablePhotoPixelFormatTypes() const {
    return {kPixelFormatBGRA, kPixelFormat420f};
}

std::vector<FourCC> PhotoOutput::availableRawPhotoPixelFormatTypes() const {
    // Takes the lock inside device(), so this must not be called with the mutex held.
    auto d = device();
    if (!d || noRaw_.load() || !d->info().rawPhotoSupported) return {};
    return {kPixelFormat14BayerRGGB};
}

bool PhotoOutput::isPortraitEffectsMatteDeliverySupported() const {
    auto d = device();
    auto f = d ? d->activeFormat() : std::nullopt;
    return f && f->portraitEffectsMatteSupported;
}

bool PhotoOutput::isDepthDataDeliverySupported() const {
    auto d = device();
    auto f = d ? d->activeFormat() : std::nullopt;
    return f && f->depthDataSupported;
}

// Support is judged by the format active at the time of the call. Switching off is accepted even
// without support, and a refusal leaves the switch as it was.
bool PhotoOutput::setPortraitEffectsMatteDeliveryEnabled(bool on) {
    if (on && !isPortraitEffectsMatteDeliverySupported()) {
        VD_LOG(log::kLogCamera, Warning, "photo output: portrait effects matte delivery is not supported");
        return false;
    }
    matteOn_.store(on);
    return true;
}

bool PhotoOutput::setDepthDataDeliveryEnabled(bool on) {
    if (on && !isDepthDataDeliverySupported()) {
        VD_LOG(log::kLogCamera, Warning, "photo output: depth data delivery is not supported");
        return false;
    }
    depthOn_.store(on);
    return true;
}

void PhotoOutput::setDelegateQueue(std::shared_ptr<dispatch::SerialQueue> queue) {
    std::lock_guard lock(mu_);
    // Stored as a weak pointer: once the owner lets the queue go, requests are refused.
    queue_ = std::move(queue);
}

void PhotoOutput::scriptNextPhotos(std::vector<PhotoScript> scripts) {
    std::lock_guard lock(mu_);
    // Appended behind scripts still waiting; an accepted request takes one from the front, or a
    // plain default when there is none.
    for (auto& s : scripts) scripts_.push_back(std::move(s));
}

void PhotoOutput::setPhotoSizeForTesting(std::optional<Dimensions> size) {
    std::lock_guard lock(mu_);
    sizeOverride_ = size;
}

void PhotoOutput::setKeepsDeliveredPhotosForTesting(std::size_t count) {
    std::lock_guard lock(mu_);
    // Lowering the count drops the oldest photos at once; 0 empties the store.
    keep_ = count;
    while (kept_.size() > keep_) kept_.pop_front();
}

std::vector<CapturePhotoRef> PhotoOutput::keptPhotosForTesting() const {
    std::lock_guard lock(mu_);
    return {kept_.begin(), kept_.end()};
}

Dimensions PhotoOutput::photoSize() const {
    std::lock_guard lock(mu_);
    if (sizeOverride_) return *sizeOverride_;
    // Uses the member directly, since device() would lock the held mutex again and deadlock.
    auto f = device_ ? device_->activeFormat() : std::nullopt;
    return f ? f->dimensions : Dimensions{};
}

// The two claims, on the settings and on the output, are made one after the other, and each later
// refusal undoes those already made, so a refused request can be tried again with the same
// settings. The delegate is a raw pointer and must live until its callback has returned.
bool PhotoOutput::capturePhotoWithSettings(const std::shared_ptr<PhotoSettings>& settings,
                                           PhotoCaptureDelegate* delegate) {
    auto refuse = [](const char* why) {
        VD_LOG(log::kLogCamera, Warning, "photo output: request refused: %s", why);
        return false;
    };
    if (!settings || !delegate) return refuse("no settings or no delegate");
    if (!device()) return refuse("the output has no camera");
    if (settings->isRaw() && availableRawPhotoPixelFormatTypes().empty())
        return refuse("the camera offers no RAW format");
    // Tests and marks in one step, so two threads with the same settings cannot both pass.
    if (settings->served_.exchange(true)) return refuse("the settings have already served a request");
    bool expected = false;
    if (!outstanding_.compare_exchange_strong(expected, true)) {
        settings->served_.store(false);
        return refuse("a request is outstanding");
    }
    PhotoScript script;
    std::shared_ptr<dispatch::SerialQueue> queue;
    {
        std::lock_guard lock(mu_);
        // The local owning pointer keeps the queue alive until the work has been handed over.
        queue = queue_.lock();
        // The script is taken only when there is a queue, so a refused request uses none up.
        if (queue && !scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
        }
    }
    if (!queue) {
        outstanding_.store(false);
        settings->served_.store(false);
        return refuse("no delegate queue");
    }
    accepted_.fetch_add(1);
    // Numbers are given to accepted requests only, so refusals leave no gaps, and the first is 1.
    const std::int64_t number = numbers_.fetch_add(1) + 1;
    // The photo is made on the delegate queue, just before its callback.
    std::shared_ptr<const PhotoSettings> req = settings;
    // The output lives until its last photo is delivered.
    std::shared_ptr<PhotoOutput> self = shared_from_this();
    // The settings are shared, not copied, so a delivery switch changed before this runs affects
    // the photo.
    queue->async([this, self, req, number, script, delegate] {
        std::string error;
        CapturePhotoRef photo = makePhoto(*req, number, script, error);
        {
            // The lock is taken only after makePhoto, which locks the same mutex itself, and is
            // released before the delegate is called.
            std::lock_guard lock(mu_);
            if (keep_ > 0) {
                kept_.push_back(photo);
                while (kept_.size() > keep_) kept_.pop_front();
            }
        }
        delivered_.fetch_add(1);
        // Cleared before the callback, so the delegate can ask for the next photo from inside it;
        // cleared afterwards, that request would be refused as outstanding.
        outstanding_.store(false);
        delegate->didFinishProcessingPhoto(photo, error);
    });
    return true;
}

void PhotoOutput::waitUntilIdle() const {
    std::shared_ptr<dispatch::SerialQueue> queue;
    {
        std::lock_guard lock(mu_);
        queue = queue_.lock();
    }
    // Drained outside the lock, because the queued work needs the mutex to finish and would
    // otherwise deadlock with this wait.
    if (queue) queue->drain();
}

namespace {

// The simulated portrait matte: half the photo's size, the person light on a dark ground.
std::shared_ptr<imageio::MatteImage> simulatedMatte(const Dimensions& size) {
    auto m = std::make_shared<imageio::MatteImage>();
    // Integer division rounds odd sizes down, so a 5 x 3 photo gets a 2 x 1 matte.
    m->width = size.width / 2;
    m->height = size.height / 2;
    m->grey.resize(static_cast<std::size_t>(m->width) * m->height);
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x)
            m->grey[static_cast<std::size_t>(y) * m->width + x] = simulatedMatteValue(x, y, m->width, m->height);
    return m;
}

// The simulated disparity map, of the scripted type (float16 disparity unless told).
DepthData simulatedDepth(const PhotoScript& script) {
    auto d = std::make_shared<imageio::DisparityImage>();
    d->width = kDisparityWidth;
    d->height = kDisparityHeight;
    d->half.resize(static_cast<std::size_t>(d->width) * d->height);
    // Near (the person) is 1.0 / m, the background 0.25 / m, with a slope across.
    for (int y = 0; y < d->height; ++y)
        for (int x = 0; x < d->width; ++x) {
            // The same ellipse as the matte, scaled to the map's size, so the near region lies
            // over the person.
            const float base = simulatedMatteValue(x, y, d->width, d->height) ? 1.0f : 0.25f;
            // The slope adds from 0 to just under 0.1 from left to right: background at x = 0 is
            // 0.25, the person at x = 384 is 1.05.
            d->half[static_cast<std::size_t>(y) * d->width + x] =
                floatToHalf(base + 0.1f * static_cast<float>(x) / d->width);
        }
    DepthData dd;
    // A script changes only the type label; the samples stay half-float disparity.
    dd.type = script.depthType.value_or(DepthDataType::DisparityFloat16);
    dd.map = std::move(d);
    return dd;
}

// A RAW photo's description without its mosaic: size, levels, colour, camera and exposure,
// and the date of the photo's metadata.
std::shared_ptr<imageio::DngRaw> simulatedRawHeader(const Dimensions& size, const std::shared_ptr<CaptureDevice>& dev,
                                                    float iso, double exposure, const Dict& metadata) {
    auto raw = std::make_shared<imageio::DngRaw>();
    raw->width = size.width;
    raw->height = size.height;
    raw->blackLevel = kRawBlack;
    raw->whiteLevel = kRawWhite;
    raw->colorMatrix1 = kSensorColorMatrix;
    const WhiteBalanceGains g = dev ? dev->deviceWhiteBalanceGains() : WhiteBalanceGains{};
    // The neutral is the inverse of the gain: a red gain of 2 gives 0.5. Holding gains at 1 or
    // more keeps each neutral at or below 1 and rules out a division by zero.
    raw->asShotNeutral = {1.0f / std::max(1.0f, g.redGain), 1.0f / std::max(1.0f, g.greenGain),
                          1.0f / std::max(1.0f, g.blueGain)};
    const DeviceProfile profile = Device::current();
    raw->make = "Vududadoro Simulated Camera";
    raw->model = profile.platform;
    // The file carries the exposure the mosaic was taken with, as the photo's metadata does.
    raw->exposureTime = exposure;
    raw->isoSpeed = static_cast<int>(std::lround(iso));
    // Each level of the lookup may be missing or of another type; the date then keeps its default.
    if (auto e = metadata.find(kExifDictionaryKey); e != metadata.end())
        if (const Dict* exif = e->second.dict())
            if (auto t = exif->find(kExifDateTimeOriginal); t != exif->end())
                if (const std::string* text = t->second.string()) raw->dateTimeOriginal = *text;
    return raw;
}

// The picture as an RGGB mosaic under the scene's light (the raw's as-shot neutral).
void mosaicOfPicture(imageio::DngRaw& raw, const PixelBuffer& picture) {
    raw.cfa.resize(static_cast<std::size_t>(raw.width) * raw.height);
    const double span = kRawWhite - kRawBlack;
    for (int y = 0; y < raw.height; ++y) {
        // Picture rows are stepped by their own pitch, which may include padding, while mosaic
        // rows are packed.
        const std::uint8_t* row = picture.baseAddress() + static_cast<std::size_t>(y) * picture.bytesPerRow();
        std::uint16_t* out = raw.cfa.data() + static_cast<std::size_t>(y) * raw.width;
        for (int x = 0; x < raw.width; ++x) {
            // RGGB: R at (even, even), B at (odd, odd), G elsewhere; BGRA bytes.
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 2 : 1) : ((x & 1) == 0 ? 1 : 0);
            // The neutral is ordered red, green, blue but the bytes blue, green, red, hence the
            // index swap.
            const double neutral = raw.asShotNeutral[static_cast<std::size_t>(c == 2 ? 0 : c == 1 ? 1 : 2)];
            const double v = row[static_cast<std::size_t>(x) * 4 + c] / 255.0 * neutral;
            // Scales 0 to 1 onto black to white: byte 128 with a neutral of 0.5 gives 0.251, so
            // 512 + 3983 = 4495.
            out[x] = static_cast<std::uint16_t>(kRawBlack + std::lround(std::clamp(v, 0.0, 1.0) * span));
        }
    }
}

}  // namespace

// Returns a photo object even on failure, with the reason in the error text. A scripted error does
// not stop the photo from being filled.
CapturePhotoRef PhotoOutput::makePhoto(const PhotoSettings& settings, std::int64_t number,
                                       const PhotoScript& script, std::string& error) const {
    auto photo = std::make_shared<CapturePhoto>();
    photo->requestID = settings.uniqueID();
    photo->photoNumber = number;
    photo->isRawPhoto = settings.isRaw();
    error = script.error;
    auto dev = device();
    const Dimensions size = photoSize();
    const float iso = dev ? dev->iso() : 100.0f;
    const double exposure = dev ? dev->exposureDuration() : 1.0 / 60.0;
    {
        // Made without pixels, only to get the same metadata a video frame would carry; done
        // before the size check so that a photo without a size has it too.
        auto sb = makeVideoSampleBuffer(nullptr, MediaTime::fromSeconds(0), number, iso, exposure);
        photo->metadata = sb->attachments;
    }
    if (size.width <= 0 || size.height <= 0) {
        // A scripted error takes precedence over this one.
        if (error.empty()) error = "the camera has no photo size";
        return photo;
    }
    if (!settings.isRaw()) {
        if (!script.noPixels) {
            auto pb = PixelBuffer::create(kPixelFormatBGRA, size.width, size.height);
            if (pb) {
                renderTestPatternWithLook(*pb, number, dev ? frameLookOf(*dev) : FrameLook{});
                photo->pixelBuffer = std::move(pb);
            }
        }
        // Needs the request's switch, the output's switch and a script that does not withhold it;
        // depth follows the same rule. RAW photos carry neither.
        if (settings.portraitEffectsMatteDeliveryEnabled() && matteOn_.load() && !script.noMatte)
            photo->portraitEffectsMatte = simulatedMatte(size);
        if (settings.depthDataDeliveryEnabled() && depthOn_.load() && !script.noDepth)
            photo->depthData = simulatedDepth(script);
        return photo;
    }
    // A RAW photo: the pattern's picture as an RGGB mosaic under the scene's light.
    auto raw = simulatedRawHeader(size, dev, iso, exposure, photo->metadata);
    auto picture = PixelBuffer::create(kPixelFormatBGRA, size.width, size.height);
    if (picture) {
        renderTestPatternWithLook(*picture, number, dev ? frameLookOf(*dev) : FrameLook{});
        mosaicOfPicture(*raw, *picture);
    }
    photo->rawMosaic = raw;
    if (!script.noFileData && picture) {
        // Encoding must follow the mosaic step, which fills the samples the file is made from. If
        // encoding fails, the photo keeps its mosaic but has no file data.
        if (auto bytes = imageio::encodeDng(*raw))
            photo->fileData = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }
    return photo;
}

}  // namespace platform::av
