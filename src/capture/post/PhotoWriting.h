// Encoding and writing of a run's photos: each capture slot's packed RGB888
// pixels become a JPEG or HEIC file with its metadata, its orientation and,
// for Display P3 JPEG photos, an ICC profile segment, written into the set
// directory under its photo name (temporary name flushed to the disk, then a
// link that never replaces an existing file, then the directory flushed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/RunJob.h"
#include "capture/post/Watermarks.h"
#include "common/SettingsCatalogue.h"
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

class PhotoFiles;

// The settings of one run's photos, taken by the worker before encoding.
struct PhotoRunSettings {
    std::filesystem::path setDirectory;
    std::int32_t setNumber = 0;         // getBurstlingCntr
    PhotoKind kind = PhotoKind::Burst;  // photoKindForRun
    bool heic = false;                  // craftHevcPhotos
    double quality = settings::kJpegCompFactor.def;  // jpegCompQualityFactor (the run's key)
    std::int32_t cameraColorMode = 0;   // 1 Display P3
    platform::Data iccProfile;          // the run's profile; empty: the platform's Display P3 profile
    std::int32_t width = 0;             // every slot holds width x height x 3 bytes
    std::int32_t height = 0;
    std::int32_t vizodCaptureOrientation = 0;
    bool frontCamera = false;                    // wideTeleNoneFrontCameraMode 3
    const WatermarkImages* watermark = nullptr;  // set when the custom watermark applies to this run
    std::string heicPreset = "ultrafast";
    // Encoders working at once; 0: chosen from the cores (and for HEIC the memory the
    // process may still allocate and the run's pixels, heicEncoderMemoryBudget).
    int threads = 0;
    // The file operations of the writing; none: the real file system.
    PhotoFiles* files = nullptr;
    // A Port run of the photo-output path (avCapturePhotoOutputEn, PhotoOutputMode Port):
    // its HEIC photos carry the matte and disparity of their slots (auxiliaryImagesForPhoto).
    bool portraitAuxiliary = false;
};

// The auxiliary images photo n of a run gets in its file: for the HEIC photos
// of a Port run, photo 1 its slot's matte and disparity, photos 3, 5, 7 and 9
// their slot's disparity, every other photo none; nothing for JPEG photos or
// other runs. Either may be empty (the slot had none).
struct PhotoAuxiliary {
    platform::imageio::MatteRef matte;
    platform::imageio::DisparityRef disparity;
};
PhotoAuxiliary auxiliaryImagesForPhoto(std::int32_t n, const PhotoRunSettings& s, const CaptureSlots& slots);

// The file operations a run's writing uses (tests replace them to make a disk
// fail). Each returns 0 or an errno value.
class PhotoFiles {
  public:
    virtual ~PhotoFiles() = default;
    // Creates `path` (never an existing file), writes `size` bytes and flushes
    // them to the disk; a failed write leaves no file behind.
    virtual int writeDurably(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
    // Publishes the complete file `tmp` under `dest` without ever replacing a
    // file there (EEXIST then); `tmp` is gone afterwards either way.
    virtual int publish(const std::filesystem::path& tmp, const std::filesystem::path& dest);
    // Flushes the directory's entries to the disk.
    virtual int flushDirectory(const std::filesystem::path& dir);
    // Removes a temporary file that is not published.
    virtual void discard(const std::filesystem::path& tmp);
};
PhotoFiles& systemPhotoFiles();

// How many photos a run encodes at once and how many threads each encoding
// uses (HEIC: the YCbCr conversion and x265's pool; JPEG: 1).
struct EncoderPlan {
    int encoders = 1;
    int threadsPerEncoder = 1;
};
// Bytes one HEIC encoding of a width x height photo holds at its peak (the
// YCbCr planes, x265's pictures and analysis, the thumbnail, the file).
std::uint64_t heicEncoderBytes(int width, int height);
// The plan for `photos` photos on `cores` cores. JPEG: one encoder per core.
// HEIC: encoders of two threads each for the cores (x265 keeps two threads
// busy on one picture far better than one pool keeps the whole machine
// busy), up to a third more threads than cores when that saves a round of
// photos, the rounds evened out; no more than the photos and than
// `memoryBudget` holds at `bytesPerEncoder` each, the cores shared among them. `requestedEncoders`
// > 0 fixes the number of encoders (still bounded by the photos and the memory).
EncoderPlan planPhotoEncoders(bool heic, int cores, int photos, int requestedEncoders,
                              std::uint64_t memoryBudget, std::uint64_t bytesPerEncoder);
// The memory a run's HEIC encoders may hold together: half of what the
// process may still allocate, and no more than half of the run's own pixels
// (photos x width x height x 3 bytes), so that a visit's peak stays close to
// its slots (one 12 Mpx encoding holds as much as six slots); two encoders
// always where the free memory holds them.
std::uint64_t heicEncoderMemoryBudget(int photos, int width, int height, std::uint64_t availableBytes);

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

// Writes `data` as dir/name: a temporary sibling flushed to the disk, then a
// link that never replaces an existing file, then the directory flushed.
// `error` receives the errno value of a failed write.
PhotoOutcome writePhotoFile(const std::filesystem::path& dir, const std::string& name,
                            const platform::Data& data, PhotoFiles* files = nullptr, int* error = nullptr);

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

// One photo from start to file: pixels, encoding, metadata of slot n (taken
// out of the slot with `postProcessTimeMs`, the previous photo's processing
// time), the ICC segment and the write. `processingMs` receives this photo's
// time for the next one. The caller counts the photo in numWritten.
PhotoOutcome encodeAndWritePhoto(RunPhotos& state, std::int32_t n, const SlotData& rgb,
                                 const PhotoRunSettings& s, float postProcessTimeMs,
                                 float* processingMs = nullptr);

// Progress reports of a run. photoConverted and photoEncoded are called on
// the encoders' threads (several photos are encoded at once, so they may come
// from several threads together); the others on the caller's thread, in photo
// order. The receiver posts them to the main queue.
struct PhotoRunCallbacks {
    std::function<void(std::int32_t n, bool conversionFailed)> photoConverted;  // the tint update
    std::function<void(std::int32_t n, double postOpsProgress)> photoEncoded;
    std::function<void(std::int32_t n, double postOpsProgress)> iccEmbedded;
    // A photo is on disk under its name; numWritten counts the run's photos on disk.
    std::function<void(std::int32_t numWritten, std::int32_t reference)> photoWritten;
    std::function<void(std::int32_t n, PhotoOutcome outcome)> photoFailed;  // the failure indicator
    std::function<void(bool aborted)> writingEnded;                         // the end-of-writing update
};

struct PhotoRunResult {
    std::int32_t encoded = 0;
    std::int32_t written = 0;                                     // photos on disk under their names
    std::vector<std::pair<std::int32_t, PhotoOutcome>> failures;  // photos without a new file
    std::string failureReason;  // why the first of them got none ("No space left on device", ...)
    std::vector<std::string> names;  // files written, in photo order
    bool aborted = false;
    std::int32_t jpegAlreadyHasAnEmbeddedIccProfile = 0;
    EncoderPlan plan;  // the encoders the run used
};

// A run for photos 1 to numOfCapturedPhotos (at most 90) in two phases.
// Encoding: several photos at once, each photo's task encodes the pixels,
// adds the metadata (which carries the previous photo's processing time, so
// the tasks hand the times on in slot order), for Display P3 JPEG photos the
// ICC profile, and writes the file under a temporary name, flushed to the
// disk. Publishing, in photo order: each file is linked under its name, then
// the directory is flushed, and only then are the photos counted as written
// (state.numWritten, the photos on disk) and reported; the photos that got no
// file are reported as failures and counted in state.numWriteFailed with the
// first failure's reason. At the end (or an abort) captureCntr and
// longPressCaptureCntr become 0. An abort during the encoding stops it after
// the photos in hand and publishes those whose files are complete (the photos
// it dropped are no failures); during the publishing, the photo in hand is the
// last one.
// The slots' pixels, metadata and records are released as the run proceeds.
// The watermark of `s` is left out for the photos encoded after
// state.didReceiveMemoryWarningDuringProcessCapturedPhotos was set.
PhotoRunResult writePhotoRun(RunPhotos& state, const PhotoRunSettings& s, std::int32_t numOfCapturedPhotos,
                             const PhotoRunCallbacks& callbacks = {});

}  // namespace vd
