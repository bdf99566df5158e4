// The "Alt. Camera" dialog: the way into the camera while the photo-output
// path is on. Opening it makes every later camera start of this launch a RAW
// DNG run; of its four rows (format, companion format, camera, capture limit)
// only the capture limit and the camera's "Wide" can really be chosen.
// "Proceed" starts the camera, "Dismiss" goes back to the home screen. Main
// thread only; the shell makes one and calls it for the way in and after a
// rotation.
#pragma once

#include <cstdint>
#include <memory>

#include "camera/screen/CameraScreen.h"
#include "platform/dispatch/Context.h"

namespace vd {

class AltCameraDialog {
  public:
    // Rows: centre y and the canvas every row is laid on.
    static constexpr double kFormatRowY = 100, kCompanionRowY = 165, kCameraRowY = 230, kLimitRowY = 295;
    static constexpr double kMaxHeight = 295;  // plus dialogVertAdjust

    explicit AltCameraDialog(CameraScreen& screen);
    ~AltCameraDialog();
    AltCameraDialog(const AltCameraDialog&) = delete;
    AltCameraDialog& operator=(const AltCameraDialog&) = delete;

    // presentRawCameraSettingsDialog
    void presentRawCameraSettingsDialog();
    bool rawCameraSettingsDialogIsActive() const { return active_; }
    const std::shared_ptr<platform::ui::AlertController>& rawCameraSettingsAC() const { return ac_; }
    const platform::ui::ViewPtr& rawCameraSettingsDialogFirstSubview() const { return canvas_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& jpegHeicRawProRawSeg() const { return formatSeg_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& plusJpegOrPlusHeicSeg() const { return companionSeg_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& rawCaptureLimitSeg() const { return limitSeg_; }

    // Row builders and actions.
    void configJpegHeicRawProRawSegment();
    void configPlusJpegOrPlusHeicSegment();
    void configRawCaptureLimitSegment();
    void rawCaptureLimitSegmentAction();
    void proceedAction();
    void dismissAction();

    // "RAW" can be chosen on the 12 to 16 Pro and Pro Max models.
    static bool rawIsOffered(const DeviceModelTable& t);

  private:
    void styleRow(platform::ui::SegmentedControl& seg, int items);
    void addToCanvas(const platform::ui::ViewPtr& v);

    CameraScreen& screen_;
    platform::dispatch::Context context_;
    std::shared_ptr<platform::ui::AlertController> ac_;
    bool active_ = false;
    platform::ui::ViewPtr canvas_;
    std::shared_ptr<platform::ui::SegmentedControl> formatSeg_, companionSeg_, limitSeg_;
};

}  // namespace vd
