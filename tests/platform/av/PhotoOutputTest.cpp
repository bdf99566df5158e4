// The simulated photo output: what its photos carry per format and request,
// one request at a time, one request per settings object, and the scripted
// faults tests use.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/av/PhotoOutput.h"
#include "platform/dispatch/Dispatch.h"
#include "support/AvTestSupport.h"

using namespace avtest;

namespace {

// Collects each photo with its error text, which is empty on success. Requests carry the
// recorder's raw address, so a test has to wait until the output is idle before the recorder goes
// out of scope.
struct Recorder : PhotoCaptureDelegate {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<CapturePhotoRef, std::string>> got;
    std::function<void(const CapturePhotoRef&)> onPhoto;
    void didFinishProcessingPhoto(const CapturePhotoRef& p, const std::string& error) override {
        // Called before `mu` is taken, so the hook may send another request without holding the
        // recorder's lock. The photo is not yet in `got` at that point.
        if (onPhoto) onPhoto(p);
        std::lock_guard lock(mu);
        got.emplace_back(p, error);
        cv.notify_all();
    }
};

CameraFormat portraitFormat(int w, int h, bool matte, bool depth) {
    CameraFormat f = format(w, h, kPixelFormat420f, {{1, 30}});
    f.portraitEffectsMatteSupported = matte;
    f.depthDataSupported = depth;
    return f;
}

// A session of one camera with a photo output.
struct Rig {
    std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
    std::shared_ptr<PhotoOutput> out = std::make_shared<PhotoOutput>();
    std::shared_ptr<platform::dispatch::SerialQueue> queue =
        std::make_shared<platform::dispatch::SerialQueue>("photo-test");
    explicit Rig(std::shared_ptr<CaptureDevice> dev) {
        // Input and output are added within one configuration, and the delegate queue is set
        // before the output joins the session.
        session->beginConfiguration();
        session->addInput(CaptureDeviceInput::create(dev));
        out->setDelegateQueue(queue);
        session->addOutput(out);
        session->commitConfiguration();
    }
};

}  // namespace

TEST(PhotoOutput, PortraitPhotosCarryAHalfSizeMatteAndA768x576DisparityWhereTheFormatOffersThem) {
    struct Case {
        const char* name;
        bool matte, depth;
    } cases[] = {{"matte and depth", true, true}, {"depth only", false, true}, {"neither", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueScope cat({device("dual", DeviceType::Dual, Position::Back, {portraitFormat(640, 480, c.matte, c.depth)})});
        auto dev = discoverDevices(DeviceType::Dual, Position::Back).at(0);
        Rig rig(dev);
        EXPECT_EQ(rig.out->isPortraitEffectsMatteDeliverySupported(), c.matte);
        // Each setter reports whether the output could follow, so on a format without the feature
        // it returns false and the photo lacks that part.
        EXPECT_EQ(rig.out->setPortraitEffectsMatteDeliveryEnabled(true), c.matte);
        EXPECT_EQ(rig.out->setDepthDataDeliveryEnabled(true), c.depth);
        auto settings = PhotoSettings::photoSettingsWithFormat(kPixelFormatBGRA);
        // Delivery is asked for twice, on the output and on the request. The request asks for both
        // parts in every case, even where the format has neither: it must still be accepted and
        // simply come back without them.
        settings->setPortraitEffectsMatteDeliveryEnabled(true);
        settings->setDepthDataDeliveryEnabled(true);
        Recorder r;
        ASSERT_TRUE(rig.out->capturePhotoWithSettings(settings, &r));
        rig.out->waitUntilIdle();
        ASSERT_EQ(r.got.size(), 1u);
        const CapturePhoto& p = *r.got[0].first;
        EXPECT_TRUE(r.got[0].second.empty());
        ASSERT_TRUE(p.pixelBuffer);
        EXPECT_EQ(p.pixelBuffer->pixelFormat(), kPixelFormatBGRA);
        EXPECT_EQ(p.pixelBuffer->width(), 640);
        EXPECT_EQ(p.pixelBuffer->height(), 480);
        EXPECT_FALSE(p.isRawPhoto);
        EXPECT_TRUE(p.metadata.count(kExifDictionaryKey));
        EXPECT_EQ(p.portraitEffectsMatte != nullptr, c.matte);
        if (p.portraitEffectsMatte) {
            EXPECT_EQ(p.portraitEffectsMatte->width, 320);
            EXPECT_EQ(p.portraitEffectsMatte->height, 240);
            EXPECT_EQ(p.portraitEffectsMatte->grey.size(), 320u * 240u);
            // Row 120, column 160 of the 320 by 240 matte: its centre, at index 38560. The corner
            // at index 0 is background.
            EXPECT_EQ(p.portraitEffectsMatte->grey[120 * 320 + 160], 255);  // the person in the middle
            EXPECT_EQ(p.portraitEffectsMatte->grey[0], 0);
        }
        EXPECT_EQ(p.depthData.has_value(), c.depth);
        if (p.depthData) {
            EXPECT_EQ(p.depthData->type, DepthDataType::DisparityFloat16);
            ASSERT_TRUE(p.depthData->map);
            EXPECT_EQ(p.depthData->map->width, 768);
            EXPECT_EQ(p.depthData->map->height, 576);
            // The map keeps its 768 by 576 size although the photo is 640 by 480. Row 288, column
            // 384 is its centre; the samples are half floats and need converting before they can
            // be compared.
            EXPECT_NEAR(halfToFloat(p.depthData->map->half[288 * 768 + 384]), 1.05f, 0.01f);
        }
    }
}

TEST(PhotoOutput, RawPhotosAreA14BitMosaicWhoseFileIsOurDng) {
    CameraDevice d = device("wide", DeviceType::WideAngle, Position::Back, {portraitFormat(64, 48, false, false)});
    // Set before the device goes into the catalogue, since discovery works from what the catalogue
    // was given.
    d.rawPhotoSupported = true;
    CatalogueScope cat({d});
    Rig rig(discoverDevices(DeviceType::WideAngle, Position::Back).at(0));
    const auto formats = rig.out->availableRawPhotoPixelFormatTypes();
    ASSERT_EQ(formats.size(), 1u);
    Recorder r;
    ASSERT_TRUE(rig.out->capturePhotoWithSettings(
        PhotoSettings::photoSettingsWithRawPixelFormatType(formats[0], PhotoFileType::DNG), &r));
    rig.out->waitUntilIdle();
    ASSERT_EQ(r.got.size(), 1u);
    const CapturePhoto& p = *r.got[0].first;
    EXPECT_TRUE(p.isRawPhoto);
    EXPECT_FALSE(p.pixelBuffer);
    ASSERT_TRUE(p.rawMosaic);
    EXPECT_EQ(p.rawMosaic->blackLevel, 512);
    EXPECT_EQ(p.rawMosaic->whiteLevel, 16383);
    // A mosaic has one sample per pixel, not three, hence 64 * 48 = 3072 values.
    ASSERT_EQ(p.rawMosaic->cfa.size(), 64u * 48u);
    // Every sample lies between the black level and 16383, the largest 14-bit value (2^14 - 1).
    // ASSERT stops at the first bad sample instead of reporting thousands.
    for (std::uint16_t v : p.rawMosaic->cfa) {
        ASSERT_GE(v, 512);
        ASSERT_LE(v, 16383);
    }
    ASSERT_TRUE(p.fileDataRepresentation());
    // Encodes the same mosaic a second time and compares the bytes, which only works as long as
    // the encoder gives the same output for the same input.
    EXPECT_EQ(*p.fileDataRepresentation(), *platform::imageio::encodeDng(*p.rawMosaic));
    const auto& exif = *p.metadata.at(kExifDictionaryKey).dict();
    EXPECT_TRUE(exif.count(kExifExposureTime));
    EXPECT_TRUE(exif.count(kExifISOSpeedRatings));
}

TEST(PhotoOutput, OneRequestAtATimeAndOneRequestPerSettingsObject) {
    CatalogueScope cat({device("dual", DeviceType::Dual, Position::Back, {portraitFormat(32, 24, true, true)})});
    Rig rig(discoverDevices(DeviceType::Dual, Position::Back).at(0));
    Recorder r;
    auto first = PhotoSettings::photoSettingsWithFormat(kPixelFormatBGRA);
    // The next request, sent from the callback, is accepted: the previous one is finished.
    std::shared_ptr<PhotoSettings> fromCallback = PhotoSettings::photoSettingsFromPhotoSettings(*first);
    bool acceptedInCallback = false;
    r.onPhoto = [&](const CapturePhotoRef& p) {
        // Only the first photo triggers the follow-up; the hook runs again for the later ones, and
        // must not send `fromCallback` a second time.
        if (p->photoNumber == 1) acceptedInCallback = rig.out->capturePhotoWithSettings(fromCallback, &r);
    };
    // Hold the queue so that the first request is still outstanding.
    std::mutex gate;
    // Locked before the block is queued, so the block is sure to wait on it. The queue is serial,
    // so the delivery of the first photo stays stuck behind it.
    std::unique_lock hold(gate);
    rig.queue->async([&] { std::lock_guard g(gate); });
    ASSERT_TRUE(rig.out->capturePhotoWithSettings(first, &r));
    // Uses an unspent copy, so the refusal can only come from the outstanding request and not from
    // used settings.
    EXPECT_FALSE(rig.out->capturePhotoWithSettings(PhotoSettings::photoSettingsFromPhotoSettings(*first), &r))
        << "a second request while one is outstanding";
    // Has to come before waitUntilIdle(): with the gate still held the photo could not be
    // delivered and the wait would not end.
    hold.unlock();
    rig.out->waitUntilIdle();
    EXPECT_TRUE(acceptedInCallback);
    // Covers the request sent from inside the callback, so that both photos are in `got` before
    // they are counted.
    rig.out->waitUntilIdle();
    EXPECT_EQ(r.got.size(), 2u);
    // Spent settings serve no further request; a fresh copy does, with an ID of its own.
    EXPECT_FALSE(rig.out->capturePhotoWithSettings(first, &r));
    auto copy = PhotoSettings::photoSettingsFromPhotoSettings(*first);
    EXPECT_NE(copy->uniqueID(), first->uniqueID());
    EXPECT_FALSE(copy->hasServedARequest());
    EXPECT_TRUE(rig.out->capturePhotoWithSettings(copy, &r));
    rig.out->waitUntilIdle();
    EXPECT_EQ(r.got.size(), 3u);
    // The three accepted are `first`, `fromCallback` and `copy`; the two refused requests do not
    // count.
    EXPECT_EQ(rig.out->requestsAccepted(), 3);
}

TEST(PhotoOutput, ScriptedPhotosLackWhatTheScriptSays) {
    CameraDevice d = device("dual", DeviceType::Dual, Position::Back, {portraitFormat(32, 24, true, true)});
    d.rawPhotoSupported = true;
    CatalogueScope cat({d});
    Rig rig(discoverDevices(DeviceType::Dual, Position::Back).at(0));
    rig.out->setPortraitEffectsMatteDeliveryEnabled(true);
    rig.out->setDepthDataDeliveryEnabled(true);
    auto tmpl = PhotoSettings::photoSettingsWithFormat(kPixelFormatBGRA);
    tmpl->setPortraitEffectsMatteDeliveryEnabled(true);
    tmpl->setDepthDataDeliveryEnabled(true);
    // Each script changes a single thing, so a photo that lacks more than its script says points
    // to a mix-up between them.
    PhotoScript noMatte, noDepth, depthType, error, noPixels;
    noMatte.noMatte = true;
    noDepth.noDepth = true;
    depthType.depthType = DepthDataType::DepthFloat32;
    error.error = "sensor fault";
    noPixels.noPixels = true;
    // The scripts are used up in order, one per photo, so got[i] below shows the effect of script
    // i.
    rig.out->scriptNextPhotos({noMatte, noDepth, depthType, error, noPixels});
    Recorder r;
    for (int i = 0; i < 5; ++i) {
        // Settings serve one request only, so each round sends a new copy of the template, which
        // carries the matte and depth switches along. The wait is needed because a second request
        // would be refused while this one is outstanding.
        ASSERT_TRUE(rig.out->capturePhotoWithSettings(PhotoSettings::photoSettingsFromPhotoSettings(*tmpl), &r));
        rig.out->waitUntilIdle();
    }
    ASSERT_EQ(r.got.size(), 5u);
    EXPECT_FALSE(r.got[0].first->portraitEffectsMatte);
    EXPECT_TRUE(r.got[0].first->depthData);
    EXPECT_TRUE(r.got[1].first->portraitEffectsMatte);
    EXPECT_FALSE(r.got[1].first->depthData);
    ASSERT_TRUE(r.got[2].first->depthData);
    EXPECT_EQ(r.got[2].first->depthData->type, DepthDataType::DepthFloat32);
    EXPECT_EQ(r.got[3].second, "sensor fault");
    EXPECT_FALSE(r.got[4].first->pixelBuffer);
    // A RAW photo without its file.
    PhotoScript noFile;
    noFile.noFileData = true;
    rig.out->scriptNextPhotos({noFile});
    ASSERT_TRUE(rig.out->capturePhotoWithSettings(
        PhotoSettings::photoSettingsWithRawPixelFormatType(kPixelFormat14BayerRGGB, PhotoFileType::DNG), &r));
    rig.out->waitUntilIdle();
    EXPECT_TRUE(r.got.back().first->isRawPhoto);
    EXPECT_FALSE(r.got.back().first->fileDataRepresentation());
    // An output that offers no RAW format takes no RAW request.
    rig.out->setOffersNoRawFormats(true);
    EXPECT_TRUE(rig.out->availableRawPhotoPixelFormatTypes().empty());
    EXPECT_FALSE(rig.out->capturePhotoWithSettings(
        PhotoSettings::photoSettingsWithRawPixelFormatType(kPixelFormat14BayerRGGB, PhotoFileType::DNG), &r));
}

TEST(PhotoOutput, HalfPrecisionRoundTrips) {
    // 65504 is the largest finite half-precision value, and 6.1e-5 lies just below the smallest
    // normal one, where precision starts to drop.
    for (float f : {0.0f, 0.25f, 1.0f, 1.05f, -2.5f, 65504.0f, 6.1e-5f}) {
        SCOPED_TRACE(f);
        // Ten stored mantissa bits keep the relative error below 1e-3. Among the subnormals the
        // step is a fixed 2^-24, about 6e-8, which the absolute 1e-7 covers.
        EXPECT_NEAR(halfToFloat(floatToHalf(f)), f, std::abs(f) * 1e-3f + 1e-7f);
    }
    // The exponent has a bias of 15 and sits above ten mantissa bits: 1.0 is 15 << 10 = 0x3c00.
    // For -2.0 it is 16 << 10 = 0x4000 plus the sign bit 0x8000, so 0xc000.
    EXPECT_EQ(floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(floatToHalf(-2.0f), 0xc000);
}
