// The simulated photo output (the stand-in for AVCapturePhotoOutput with its
// photo settings and the photos it delivers).
//
// Added to a session, it takes its photos from the session's camera: a
// processed photo is a 32-bit BGRA picture of the test pattern at the photo
// size of the active format, with the EXIF metadata of the device's current
// exposure; where the active format offers a portrait effects matte
// ("portraitMatte") and depth ("depth") and the request asks for them, a
// processed photo carries a half-size grey matte and a 768 x 576 float16
// disparity map. A RAW photo is a 14-bit RGGB mosaic (black 512, white
// 16383) with its as-shot neutral, exposure and ISO; its file data is the
// DNG file our writer makes of it.
//
// The platform's rules hold: one request at a time, and a settings object
// serves one request (a fresh copy with photoSettingsFromPhotoSettings
// serves the next). A refused request changes nothing and returns false (the
// platform would raise; we report on stderr instead). The delegate hears of
// every photo on the output's delegate queue, one at a time, in request
// order; it may ask for the next photo from within the callback.
//
// Tests script what the next photos carry: no matte, no depth, depth of
// another type, an error, no pixels, no file data.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/CaptureSession.h"
#include "platform/foundation/Value.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Dng.h"

namespace platform::av {

enum class PhotoFileType { None, DNG };

// The RAW pixel format of the simulated sensor (14-bit Bayer RGGB).
inline constexpr FourCC kPixelFormat14BayerRGGB = fourCC("rgg4");

class PhotoSettings {
  public:
    // A processed photo of `pixelFormat` (32-bit BGRA).
    static std::shared_ptr<PhotoSettings> photoSettingsWithFormat(FourCC pixelFormat);
    // A RAW photo of `rawPixelFormat` as `fileType`, without a processed companion.
    static std::shared_ptr<PhotoSettings> photoSettingsWithRawPixelFormatType(FourCC rawPixelFormat,
                                                                              PhotoFileType fileType);
    // A fresh copy of `other` with a new unique ID, which has served no request.
    static std::shared_ptr<PhotoSettings> photoSettingsFromPhotoSettings(const PhotoSettings& other);

    std::int64_t uniqueID() const { return uniqueID_; }
    bool isRaw() const { return rawPixelFormat_ != 0; }
    FourCC processedFormat() const { return processedFormat_; }
    FourCC rawPhotoPixelFormatType() const { return rawPixelFormat_; }
    PhotoFileType rawFileType() const { return rawFileType_; }
    bool portraitEffectsMatteDeliveryEnabled() const { return matte_; }
    void setPortraitEffectsMatteDeliveryEnabled(bool on) { matte_ = on; }
    bool depthDataDeliveryEnabled() const { return depth_; }
    void setDepthDataDeliveryEnabled(bool on) { depth_ = on; }
    // The settings have served a request.
    bool hasServedARequest() const { return served_.load(); }

  private:
    friend class PhotoOutput;
    PhotoSettings();
    std::int64_t uniqueID_ = 0;
    FourCC processedFormat_ = 0;
    FourCC rawPixelFormat_ = 0;
    PhotoFileType rawFileType_ = PhotoFileType::None;
    bool matte_ = false;
    bool depth_ = false;
    std::atomic<bool> served_{false};
};

enum class DepthDataType { DisparityFloat16, DisparityFloat32, DepthFloat16, DepthFloat32 };

struct DepthData {
    DepthDataType type = DepthDataType::DisparityFloat16;
    imageio::DisparityRef map;  // width x height samples of the type (float16 maps only)
};

// One delivered photo.
struct CapturePhoto {
    std::int64_t requestID = 0;   // the settings' unique ID
    std::int64_t photoNumber = 0;  // 1 for the output's first photo
    bool isRawPhoto = false;
    std::shared_ptr<const PixelBuffer> pixelBuffer;  // processed photos; null when none
    imageio::MatteRef portraitEffectsMatte;          // null when none
    std::optional<DepthData> depthData;              // none when the photo has none
    Dict metadata;                                   // "{Exif}": ExposureTime, ISOSpeedRatings, ...
    // RAW photos: the mosaic and the file made of it (empty when none).
    std::shared_ptr<const imageio::DngRaw> rawMosaic;
    std::shared_ptr<const std::vector<std::uint8_t>> fileData;
    const std::shared_ptr<const std::vector<std::uint8_t>>& fileDataRepresentation() const { return fileData; }
};
using CapturePhotoRef = std::shared_ptr<const CapturePhoto>;

class PhotoCaptureDelegate {
  public:
    virtual ~PhotoCaptureDelegate() = default;
    // `error` is empty for a good photo.
    virtual void didFinishProcessingPhoto(const CapturePhotoRef& photo, const std::string& error) = 0;
};

// What a scripted photo lacks or carries instead.
struct PhotoScript {
    bool noMatte = false;
    bool noDepth = false;
    std::optional<DepthDataType> depthType;  // depth of another type
    std::string error;                       // delivered with this error
    bool noPixels = false;
    bool noFileData = false;
};

class PhotoOutput : public CaptureOutput, public std::enable_shared_from_this<PhotoOutput> {
  public:
    PhotoOutput();
    ~PhotoOutput() override;
    MediaType mediaType() const override { return MediaType::Video; }

    // The session's camera, given by the session when the output is added.
    void attachDevice(std::shared_ptr<CaptureDevice> device);
    std::shared_ptr<CaptureDevice> device() const;

    std::vector<FourCC> availablePhotoPixelFormatTypes() const;
    // Empty on a camera without RAW capture ("raw" in the catalogue).
    std::vector<FourCC> availableRawPhotoPixelFormatTypes() const;
    bool isPortraitEffectsMatteDeliverySupported() const;
    bool isDepthDataDeliverySupported() const;
    bool isZeroShutterLagSupported() const { return true; }
    void setZeroShutterLagEnabled(bool on) { zsl_.store(on); }
    bool isZeroShutterLagEnabled() const { return zsl_.load(); }
    void setHighResolutionCaptureEnabled(bool on) { highRes_.store(on); }
    bool isHighResolutionCaptureEnabled() const { return highRes_.load(); }
    // Refused (false) where the active format does not support the delivery.
    bool setPortraitEffectsMatteDeliveryEnabled(bool on);
    bool isPortraitEffectsMatteDeliveryEnabled() const { return matteOn_.load(); }
    bool setDepthDataDeliveryEnabled(bool on);
    bool isDepthDataDeliveryEnabled() const { return depthOn_.load(); }

    const CaptureConnection& connection() const { return connection_; }

    // The queue the delegate's callbacks run on, kept alive by the delegate's owner;
    // without one the output takes no request.
    void setDelegateQueue(std::shared_ptr<dispatch::SerialQueue> queue);

    // Asks for one photo (the output must be held by a shared_ptr); false (and nothing happens) while a request is
    // outstanding, for settings that have served a request, for a RAW
    // request on a camera without RAW, without a camera, a delegate or a delegate queue.
    bool capturePhotoWithSettings(const std::shared_ptr<PhotoSettings>& settings, PhotoCaptureDelegate* delegate);
    bool requestOutstanding() const { return outstanding_.load(); }
    std::int64_t photosDelivered() const { return delivered_.load(); }
    std::int64_t requestsAccepted() const { return accepted_.load(); }
    // Blocks until every callback queued so far has run (not from the delegate queue).
    void waitUntilIdle() const;

    // Test controls: the next photos carry these scripts, one each, in order;
    // an output without RAW formats; a photo size other than the format's.
    void scriptNextPhotos(std::vector<PhotoScript> scripts);
    void setOffersNoRawFormats(bool on) { noRaw_.store(on); }
    void setPhotoSizeForTesting(std::optional<Dimensions> size);
    // Keeps the last `count` delivered photos (none by default), oldest first.
    void setKeepsDeliveredPhotosForTesting(std::size_t count);
    std::vector<CapturePhotoRef> keptPhotosForTesting() const;

  private:
    CapturePhotoRef makePhoto(const PhotoSettings& settings, std::int64_t number, const PhotoScript& script,
                              std::string& error) const;
    Dimensions photoSize() const;

    mutable std::mutex mu_;
    std::shared_ptr<CaptureDevice> device_;
    // Not owned: the delegate's owner keeps its queue (a queue must not go on its own thread).
    std::weak_ptr<dispatch::SerialQueue> queue_;
    std::deque<PhotoScript> scripts_;
    std::optional<Dimensions> sizeOverride_;
    std::size_t keep_ = 0;
    std::deque<CapturePhotoRef> kept_;
    CaptureConnection connection_;
    std::atomic<bool> zsl_{false}, highRes_{false}, matteOn_{false}, depthOn_{false};
    std::atomic<bool> noRaw_{false};
    std::atomic<bool> outstanding_{false};
    std::atomic<std::int64_t> delivered_{0}, accepted_{0}, numbers_{0};
};

// The grey of the simulated matte at (x, y) of a `w` x `h` matte: a centred
// ellipse (the person) at 255 on a background of 0.
std::uint8_t simulatedMatteValue(int x, int y, int w, int h);

// IEEE half precision from a float (round to nearest) and back.
std::uint16_t floatToHalf(float f);
float halfToFloat(std::uint16_t h);

}  // namespace platform::av
