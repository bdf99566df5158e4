/*
 * Turns the numbers and states of a run snapshot into label texts, colours and alert phrases.
 * Nothing here keeps state or touches a widget: the result depends on the argument alone, so the
 * functions can be called in any order. A text and its colour come from separate functions that
 * must test the same field, as `presentationOf` pairs them into one label. A reading that has not
 * arrived gives an empty text or no colour, not a made-up figure.
 */
#include "camera/screen/RunStateWording.h"

#include <cmath>

#include "platform/foundation/Strings.h"

namespace vd {

namespace ui = platform::ui;
namespace str = platform::str;

std::string runCounterText(const CaptureRunState& rs) {
    switch (rs.runCounter) {
        case RunCounter::hidden:
            return {};
        case RunCounter::photos:
            // The 0 flag has no width beside it, so nothing is padded: 7 reads "7".
            return str::format("%0d", rs.runCounterPhotos);
        case RunCounter::topShotWindow:
            return str::format("%0d:  %0.1f ms", rs.runCounterPhotos, rs.runCounterMs);
        case RunCounter::storedSeconds:
            return str::format("%0.1f  SEC", rs.runCounterSeconds);
    }
    return {};
}

std::string isoText(const CaptureRunState& rs) {
    // The cast gives %d the int it needs and drops any fraction.
    return rs.iso ? str::format("%0d", static_cast<int>(*rs.iso)) : std::string{};
}

ui::Color isoColor(const CaptureRunState& rs) {
    // With no reading the text is empty too, so white stands for "no verdict" beside green and
    // yellow.
    if (!rs.iso) return ui::Color::white();
    return *rs.iso <= 100 ? ui::Color::green() : ui::Color::yellow();
}

std::string exposureTimeText(const CaptureRunState& rs) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times, before the division below.
    if (!(rs.exposureTimeSeconds > 0)) return {};
    // The denominator of the fraction the exposure time is shown as, rounded up.
    const int denom = static_cast<int>(std::ceil(1.0 / rs.exposureTimeSeconds - 1e-9));
    // Taking 1e-9 off before rounding up keeps a quotient a hair above 120 at 120 instead of 121,
    // while 0.03 s gives 33.3 and reads "1/34".
    return str::format("1/%0d", denom);
}

std::string numOfPhotosText(const CaptureRunState& rs) {
    // The basis decides, not the figure: a count of 0 with a known basis is still worded "0".
    if (rs.numOfPhotosBasis == PhotosPerSet::unknown) return {};
    return str::format("%0d", rs.numOfPhotos);
}

ui::Color numOfPhotosColor(const CaptureRunState& rs) {
    switch (rs.numOfPhotosBasis) {
        case PhotosPerSet::limit:
            return ui::Color::green();
        case PhotosPerSet::memoryBound:
            return ui::Color::yellow();
        case PhotosPerSet::noneFit:
            return ui::Color::red();
        case PhotosPerSet::unknown:
        case PhotosPerSet::captured:
            break;
    }
    return ui::Color::white();
}

std::optional<ui::Color> frameStallColor(FrameStallMark mark) {
    switch (mark) {
        case FrameStallMark::none:
            return std::nullopt;
        case FrameStallMark::monitored:
            return ui::Color::blue();
        case FrameStallMark::notMonitored:
            return ui::Color::yellow();
    }
    return std::nullopt;
}

// Whole sentences, shown as they are. The results are string literals, so they stay valid for good
// and are not to be freed.
const char* cameraNotStartedText(CameraNotStarted why) {
    switch (why) {
        case CameraNotStarted::none:
            return "";
        case CameraNotStarted::noCamera:
            return "No camera was found.";
        case CameraNotStarted::cameraUnusable:
            return "The camera cannot be used.";
        case CameraNotStarted::noPhotoOutput:
            return "The photo output is not available in this build.";
        case CameraNotStarted::photoOutputNotAdded:
            return "The photo output could not be added to the camera session.";
        case CameraNotStarted::noBgraPhotos:
            return "The camera offers no 32-bit BGRA photos.";
        case CameraNotStarted::noRawPhotos:
            return "This camera takes no RAW photos.";
        case CameraNotStarted::noPortraitMatte:
            return "This camera delivers no portrait effects matte.";
    }
    return "";
}

// Lower case and without a full stop, because each phrase is a part of a longer sentence.
const char* writeFailureReason(WriteFailure f) {
    switch (f) {
        case WriteFailure::none:
            return "";
        case WriteFailure::diskFull:
            return "the storage is full";
        case WriteFailure::notWritable:
            return "the storage refuses writes";
        case WriteFailure::setDirectory:
            return "the set's folder could not be made";
        case WriteFailure::notEncoded:
            return "they could not be encoded";
        case WriteFailure::notCaptured:
            return "the camera delivered no photo";
    }
    return "";
}

}  // namespace vd
