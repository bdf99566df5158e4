// Encoding and writing of a run's photos: each capture slot's packed RGB888
// pixels become a JPEG or HEIC file with its metadata, its orientation and,
// for Display P3 JPEG photos, an ICC profile segment, written into the set
// directory under its photo name (temporary name, then rename; an existing
// file is never replaced).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureState.h"
#include "capture/post/Watermarks.h"
#include "platform/foundation/Value.h"
#include "store/PhotoNames.h"

namespace vd {

// The image orientation an upright drawing of the photo uses.
enum class ImageOrientation { up, down, left, right, upMirrored, downMirrored, leftMirrored, rightMirrored };

struct PhotoOrientation {
    int property = 1;  // the EXIF Orientation value
    ImageOrientation image = ImageOrientation::up;
};
// `vizodCaptureOrientation` 0 portrait, 1 landscape right, 2 landscape left;
// the front camera's photos are mirrored. Other values give 1 / up.
PhotoOrientation photoOrientation(std::int32_t vizodCaptureOrientation, bool frontCamera);

// The settings of one run's photos, taken by the worker before encoding.
struct PhotoRunSettings {
    std::filesystem::path setDirectory;
    std::int32_t setNumber = 0;         // getBurstlingCntr
    PhotoKind kind = PhotoKind::Burst;  // photoKindForRun
    bool heic = false;                  // craftHevcPhotos
    double quality = 0.85;              // jpegCompQualityFactor
    std::int32_t cameraColorMode = 0;   // 1 Display P3
    platform::Data iccProfile;          // the run's profile; empty: the platform's Display P3 profile
    std::int32_t width = 0;             // every slot holds width x height x 3 bytes
    std::int32_t height = 0;
    std::int32_t vizodCaptureOrientation = 0;
    bool frontCamera = false;                    // wideTeleNoneFrontCameraMode 3
    const WatermarkImages* watermark = nullptr;  // set when the custom watermark applies to this run
    std::string heicPreset = "ultrafast";
    int threads = 0;  // JPEG encoders working at once; 0: one per core
};

enum class PhotoOutcome {
    Written,           // the file is in the set directory
    AlreadyExists,     // a file of the name was there and was left untouched
    ConversionFailed,  // the slot held no pixels of the frame size: no file
    EncodingFailed,    // the encoder refused the photo: no file
    WriteFailed,       // the file could not be written: no file
    NotEncoded,        // the run stopped (abort, failed HEIC) before this photo was encoded
};
const char* photoOutcomeName(PhotoOutcome o);
bool isWritten(PhotoOutcome o);

// Writes `data` as dir/name: a temporary sibling, then a rename that never
// replaces an existing file.
PhotoOutcome writePhotoFile(const std::filesystem::path& dir, const std::string& name,
                            const platform::Data& data);

// The pixels of one photo as the encoder gets them: the slot's pixels, or,
// when the watermark applies, the upright photo with the watermark drawn
// over it (orientation 1). nullopt when the slot holds no frame of the size.
struct PhotoPixels {
    platform::imageio::Image composed;  // empty unless the watermark applied
    const std::uint8_t* rgb = nullptr;
    int width = 0, height = 0;
    int orientation = 1;
};
std::optional<PhotoPixels> photoPixels(std::int32_t n, const SlotData& rgb, const PhotoRunSettings& s);

// A JPEG of the pixels carrying only their orientation (the encoder's own metadata).
std::optional<platform::Data> encodeJpegPixels(const PhotoPixels& p, const PhotoRunSettings& s);
// The JPEG with the metadata dictionary merged in (no second compression).
// When the merge fails the JPEG is returned as it was, with a message on stderr.
platform::Data mergeJpegMetadata(platform::Data jpeg, const platform::Dict& metaDict, int orientation,
                                 bool* merged = nullptr);
// A HEIC photo (always Display P3) with the metadata dictionary.
std::optional<platform::Data> encodeHeicPhoto(const PhotoPixels& p, const platform::Dict& metaDict,
                                              const PhotoRunSettings& s);
// For a Display P3 JPEG without an ICC segment: the JPEG with the run's profile.
platform::Data embedRunIccProfile(platform::Data jpeg, const PhotoRunSettings& s);

// One photo from start to file: pixels, encoding, metadata of slot n (taken
// out of the slot with `postProcessTimeMs`, the previous photo's processing
// time), the ICC segment and the write. `processingMs` receives this photo's
// time for the next one. The caller counts the photo in numWritten.
PhotoOutcome encodeAndWritePhoto(CaptureState& state, std::int32_t n, const SlotData& rgb,
                                 const PhotoRunSettings& s, float postProcessTimeMs,
                                 float* processingMs = nullptr);

// Progress reports of a run. They are called on the worker's threads (photo
// encodings run in parallel, so photoConverted and photoEncoded may come from
// several threads at once); the receiver posts them to the main queue.
struct PhotoRunCallbacks {
    std::function<void(std::int32_t n, bool conversionFailed)> photoConverted;  // the tint update
    std::function<void(std::int32_t n, double postOpsProgress)> photoEncoded;
    std::function<void(std::int32_t n, double postOpsProgress)> iccEmbedded;
    std::function<void(std::int32_t numWritten, std::int32_t reference)> photoWritten;
    std::function<void(std::int32_t n, PhotoOutcome outcome)> photoFailed;  // the failure indicator
    std::function<void(bool aborted)> writingEnded;                         // the end-of-writing update
};

struct PhotoRunResult {
    std::int32_t encoded = 0;
    std::int32_t written = 0;
    std::vector<std::pair<std::int32_t, PhotoOutcome>> failures;  // photos without a new file
    std::vector<std::string> names;                               // files written, in photo order
    bool aborted = false;
    std::int32_t jpegAlreadyHasAnEmbeddedIccProfile = 0;
};

// The three phases of a run for photos 1 to numOfCapturedPhotos (at most 90):
// encoding (the pixels of several photos at once, the metadata added in slot
// order, so that each photo carries the previous photo's processing time), the ICC
// step and the writing loop in photo order. Raises state.numWritten per
// photo (also for a photo that got no file, so that the run ends), and at the
// last photo or an abort sets captureCntr and longPressCaptureCntr to 0.
// The slots' pixels, metadata and records are released as the run proceeds.
// The watermark of `s` is left out for the photos encoded after
// state.didReceiveMemoryWarningDuringProcessCapturedPhotos was set.
PhotoRunResult writePhotoRun(CaptureState& state, const PhotoRunSettings& s, std::int32_t numOfCapturedPhotos,
                             const PhotoRunCallbacks& callbacks = {});

}  // namespace vd
