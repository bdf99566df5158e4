// The camera screen: the way into the camera and its settings dialogs, the
// live preview with its controls and indicators, the shutter, abort and
// hold-to-capture controls, the stall monitor's dot and dialog, the shutter
// delay, the microphone choice, the volume-button shutter's audio session and
// the capture options of the in-app settings. Operations of the central controller, kept under their
// names; everything runs on the main thread except the frame hook
// (captureOutputHook), which the engine calls on its frame queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/screen/CameraScreenHost.h"
#include "platform/dispatch/DisplayLink.h"
#include "camera/screen/LivePreviewView.h"
#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"

namespace vd {

class CameraSliders;
class CameraScreenSliders;
struct RunPresentation;

struct CameraScreenState {
    CaptureChoices choices;

    // ---- entry and dialogs
    std::shared_ptr<platform::ui::Button> vizodCameraButton;
    bool displayP3CaptureSticky = false;
    bool telephotoSticky = false;
    std::shared_ptr<platform::ui::AlertController> cameraSettingsAC, scaledDownCameraSettingsAC;
    bool cameraSettingsDialogIsActive = false;
    bool scaledDownCameraSettingsDialogIsActive = false;
    bool deviceUsesTheScaledDownCameraSettingsAC = false;
    platform::ui::ViewPtr cameraSettingsDialogFirstSubview;
    std::int64_t deviceOrientation = 1;
    double dialogVertAdjust = 95.0;
    bool mvcSlaveEn = false;
    std::shared_ptr<platform::ui::SegmentedControl> wideWide2xTeleFrontSeg, capResSeg, jpegHeicLosslessSeg,
        captureLimitSeg, onTheFlyVideoMakerSeg;
    std::shared_ptr<platform::ui::Switch> mvcNetworkingSwitch;
    std::shared_ptr<platform::ui::Label> mvcNetworkingSwitchLabel;

    // ---- screen layout
    double inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    // Where the lens slider's row lies (the top-shot status sits 50 points from it); set at
    // the first warm-up end of a camera start on a full-screen phone with 3101 MB or more.
    double heightOfLensSlider = 0;
    // Shown from the camera start until the preview's first frame.
    std::shared_ptr<platform::ui::Label> cameraStartingLabel;
    std::int32_t warmUpEndsSinceCameraStart = 0;
    std::shared_ptr<LivePreviewView> capturePreviewLayer;
    platform::ui::ViewPtr viewLayer;  // the preview's host
    float previewZoomFactor = 1.0f;
    std::shared_ptr<platform::ui::ImageView> cameraBackingIV;
    std::shared_ptr<platform::ui::Label> isoLabel, exposureTimeLabel, cameraUiIsLabel;
    std::shared_ptr<platform::ui::Button> customWatermarkButton, cameraWysiwygButton, cameraHomeButton;
    bool customWatermarkEn = false;
    bool customWatermarkToggleSwitchEn = false;
    std::int32_t cameraWysiwygButtonMode = 0;
    bool cameraHomeButtonMode = false;
    bool cameraUseHasBeenRequested = false;
    bool vizodCameraUserInterfaceIsPresented = false;

    // ---- shutter and abort
    std::shared_ptr<platform::ui::Button> vizodCameraStartButton, vizodCameraAbortButton;
    bool vizodCameraStartButtonIsPresented = false;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPress;

    // ---- indicators
    platform::ui::ViewPtr writeOpsView, vizodPhotosStatusView, primeThePumpIndicatorView,
        numOfPhotosIndicatorView;
    std::shared_ptr<platform::ui::ProgressView> captureOpsPV, postOpsPV, writeOpsPV, rawDngWriteOpsPV,
        cameraPrepPV2;
    // With a capture region (the last 15 or 30 photos), the run's photos past the region's start.
    std::shared_ptr<platform::ui::ProgressView> cameraCaptureRegionPV;
    std::shared_ptr<platform::ui::Label> vizodPhotosStatusLabel, numOfPhotosIndicatorLabel;

    // ---- stall monitor
    platform::ui::ViewPtr appleBugMonIndicatorView;
    std::shared_ptr<platform::ui::AlertController> theAppleCameraFrameworkBugAC;

    // ---- microphone
    bool intFrontMicEn = false, intBackMicEn = false, intBottomMicEn = false;
    bool microphoneUseIsAuthorized = false;
    std::shared_ptr<platform::ui::AlertController> audioCaptureAC;
    platform::ui::ViewPtr audioCaptureDialogFirstSubview;
    std::shared_ptr<platform::ui::SegmentedControl> audioCaptureIntMicSeg;
    std::shared_ptr<platform::ui::Label> audioCaptureIntMicSegLabel, cameraExtMicSwitchLabel;
    std::shared_ptr<platform::ui::Switch> cameraExtMicSwitch;
    std::shared_ptr<platform::ui::Label> audioCaptureInputDataSourceLabel, audioCaptureSampleRateLabel,
        audioCapturePolarPatternLabel;
    std::int32_t audioSessionCategoryMode = 0;

    // ---- the countdown bar (its progress is the run's published state)
    std::shared_ptr<platform::ui::ProgressView> topShotCountdownPV;

    // ---- capture options of the in-app settings
    platform::ui::ViewPtr inAppSettingsDialogFirstSubview;
    std::shared_ptr<platform::ui::Switch> fireworksModeSwitch;
    std::shared_ptr<platform::ui::Label> fireworksModeSwitchLabel, k10Bit4kCaptureXferFunctionLabel;
    std::shared_ptr<platform::ui::SegmentedControl> srgbP3d65HlgApplelogSeg;
    std::shared_ptr<platform::ui::SegmentedControl> jpegHeicRawProRawSeg, rgb2Rgb3Seg;

    // ---- the alert after a run that lost photos
    std::shared_ptr<platform::ui::AlertController> runWriteFailureAC;
    // ---- the alert of a camera set-up that stopped
    std::shared_ptr<platform::ui::AlertController> cameraNotStartedAC;
};

// One sample buffer as it reaches the hook.
struct FrameArrival {
    bool video = true;
    platform::av::SampleBufferRef frame;  // video frames only; may be null
};

class CameraScreen {
  public:
    // `settings`: the application instance's settings, which the screen's
    // controls read and write.
    CameraScreen(CameraScreenHost& host, CameraEngineLink& engine, Settings settings);
    ~CameraScreen();
    CameraScreen(const CameraScreen&) = delete;
    CameraScreen& operator=(const CameraScreen&) = delete;

    CameraScreenState& state() { return s_; }
    const CameraScreenState& state() const { return s_; }
    // The choices a camera visit starts from, as the settings hold them (the view build's reads).
    void loadLaunchSettings();

    // ---- entry and routing
    void configVizodCameraButton();
    void vizodCameraButtonAction();
    void mainSwipeLeft();
    void takeTheWayIntoTheCamera();
    // The launch straight into the camera ("Startup in the Camera"): no settings dialog; the
    // chosen camera (0 back wide, 1 back tele, 5 front; anything else the back wide) and back
    // resolution (0 8 Mpx, 1 4K, 2 12 Mpx), each where the device offers it.
    void triggerCameraAtStartup(std::int32_t startupCamera, std::int32_t backResolution);
    void executeCameraSettingsProceedAction(std::int32_t callerCode);
    // A Proceed's camera set-up is queued and has not run yet.
    bool cameraStartQueued() const { return cameraStartQueued_; }
    void alignCameraSettingsWithInAppSettings();
    void updateCameraStickyVars();
    void configCameraUsingStickyVars();
    // The way out of the camera: the timers and the stall monitor stop now;
    // on the main queue the sticky choices are kept, the run is torn down, the
    // controls come off and `next` runs.
    void leaveTheCamera(std::function<void()> next);
    // Out to the home screen (the right swipe): `next` is the home's swipes.
    void cameraSwipeRight();

    // ---- settings dialogs
    void presentCameraSettingsDialogAC(std::int32_t code);
    void presentScaledDownCameraSettingsAC();
    void configWideWide2xTeleFrontSegment(std::int32_t canvasCode);
    void configCaptureResolutionSegment();
    void configJpegHeicLosslessSegment();
    void configCaptureLimitSegment();
    void configOnTheFlyVideoMakerSegment();
    void configMvcNetworkingSwitch();
    void wideTeleFocusFrontSegmentAction();
    void captureResolutionSegmentAction();
    void jpegHeicLosslessSegmentAction();
    void captureLimitSegmentAction();
    void onTheFlyVideoMakerSegmentAction();
    void updateOnTheFlyVideoMakerSegmentIfNecessary();
    // The rotation handler: close an open dialog, present it again after the transition.
    void dismissDialogsForRotation();
    void presentDialogsAfterRotation();

    // ---- screen layout
    void configCameraUserInterfaceControls(std::int32_t mode);
    void configCameraBackingImageView(bool unused);
    void addImageStabilizationLabelToTheCameraUI();
    // Moves the stabilisation label's text clear of the audio indicators'
    // texts (a long mode such as "IS: CINEMATIC EXTENDED" runs into "48000 Hz").
    void keepStabilizationLabelClearOfAudioLabels();
    void configCustomWatermarkButton();
    void customWatermarkButtonAction();
    void configCameraUiEnableButton();
    void configCameraWysiwygButton();
    void cameraWysiwygButtonAction();
    void configCameraHomeButton();
    void cameraHomeButtonAction();
    void updateCameraToSizePostRotate(platform::ui::Size size);
    // Asks for camera access without blocking; `done` runs on the main thread with the outcome
    // (at once when known, else on the answer, else after 45 s).
    void requestCameraUse(std::function<void(bool authorized)> done = {});
    bool cameraUseIsAuthorized() const { return cameraAuthorized_.load(); }
    // Reads the ISO and exposure values of a frame into their labels.
    void setIsoAndExposureLabels(float iso, double exposureSeconds);
    void exitTheCamera();

    // ---- shutter, abort, hold
    void configVizodCameraStartButton();
    void addVizodCameraStartButton();
    void addLongPressToCameraStartButton();
    // `pressed`: the button whose recogniser reports (null: the shown one). A
    // release that comes after the camera has offered a newer button leaves it.
    void handleLongPress(platform::ui::GestureState state, const platform::ui::View* pressed = nullptr);
    void configVizodCameraAbortButton();
    void vizodCameraAbortButtonAction();

    // ---- indicators
    void configVizodCaptureProgressView();
    void configVizodPhotosStatusView();
    void placeTopShotStatus();
    void configPrimeThePumpIndicatorView();
    void configCameraPrepPV2();
    // Shows the run state the engine publishes: progress, counters, indicators
    // and labels (at every display refresh while presenting, and on demand);
    // without an argument, the engine's snapshot of now.
    void presentRunState();
    void presentRunState(const CaptureRunState& rs);
    // The layout figures taken at the end of a warm-up.
    void endOfWarmUpLayout();
    void configCameraStartingLabel();
    // The engine's coarse events (main thread): the alert after a run that lost photos.
    void captureEvent(const CaptureEvent& e);
    // Reads the published state at the display's refresh rate until stopped.
    void startPresenting(double refreshRate = 60.0);
    void stopPresenting();
    // "3 of 10 photos could not be written: the storage is full."
    static std::string runWriteFailureMessage(std::int32_t notWritten, std::int32_t ofRun, WriteFailure why);
    void presentRunWriteFailureAC(const CaptureRunState& rs);
    // "The run was stopped: 12 photos were kept." (an abort while the run was written)
    static std::string runAbortedMessage(std::int32_t kept);
    void presentRunAbortedAC(const CaptureRunState& rs);
    void presentRunAlertAC(const std::string& title, const std::string& message);
    // "\nCamera Not Started" with the reason; "Dismiss" leaves the camera for the home screen.
    void presentCameraNotStartedAC(const std::string& reason);
    void setNumOfPhotosIndicator(std::int32_t number, platform::ui::Color color);

    // ---- stall monitor
    void configAppleBugMonitorIndicatorView();
    // The engine's stall event: the dialog that offers to leave the camera.
    void presentTheAppleCameraFrameworkBugDialog();
    void stopStallMonitor();

    // ---- shutter delay
    // The delay step of the arming; true when the arming has been deferred to the delay timer.
    bool shutterDelayStep();
    void setCameraTorchOff();
    // Cancels a pending delayed run (and puts out the torch that counts it down).
    void invalidateTorchOffAndShutterDelayTimers();
    bool shutterDelayIsPending() const { return cameraShutterCaptureDelayTimer_.isValid(); }
    // The shutter delay and back-to-back series as the settings hold them; the screen reads
    // them again whenever one of their keys is written.
    void readDelaySettings();

    // ---- microphone
    void presentAudioCaptureAC();
    void configAudioCaptureIntMicSegment();
    void audioCaptureIntMicSegmentAction();
    void configCameraExtMicSwitch();
    void cameraExtMicSwitchAction();
    void configMic();
    void addAudioIndicatorsToCameraUI(bool unused);
    void restartTheAudioSessionFromTheAppDelegate();
    // Asks for microphone access without blocking.
    void requestMicrophoneUse(std::function<void(bool authorized)> done = {});

    // ---- volume shutter
    void configRemoteCameraShutter();
    void configTopShotCountdownPV();

    // ---- capture options
    void configFireworksModeSwitch();
    void fireworksModeSwitchAction();
    void configSrgbP3d65HlgApplelogSegment();
    void srgbP3d65HlgApplelogSegmentAction();
    // Advanced Tools' rows, laid out against `inAppSettingsDialogFirstSubview`: the photo-output
    // format ("RAW" the only choice, and only on the Pro models of the 12 to 16 families; building
    // it puts the photo-output path in RAW DNG mode) and the lossless kind ("ALog RAW", RGB3x, the
    // only kind the lossless store writes; its key settings::kRgb2Rgb3SegMode).
    void configJpegHeicRawProRawSegment();
    void jpegHeicRawProRawSegmentAction();
    // The same row as Advanced Tools shows it: the format in use (RAW DNG when the photo-output
    // path is in RAW mode, else HEIC or JPEG as chosen in the camera's dialog), every item greyed;
    // building it changes no setting.
    void configPhotoFormatInUseSegment();
    void configRgb2Rgb3Segment();
    void rgb2Rgb3SegmentAction();
    // Copies the shutter settings the frame hook reads (call when the camera starts).
    void syncFrameFlags();

    // ---- frame hook (the engine's frame queue, at the start of every sample buffer)
    void captureOutputHook(const FrameArrival& f);
    // The newest frame for the preview (any thread).
    LatestFrameSlot& latestFrame() { return *latest_; }

    // ---- camera sliders (camera/sliders/)
    CameraSliders& sliders();

  private:
    friend class CameraScreenSliders;
    friend class AltCameraDialog;
    void slidersFrameHook(const FrameArrival& f);
    using ViewPtr = platform::ui::ViewPtr;
    bool portrait() const { return s_.deviceOrientation == 1 || s_.deviceOrientation == 2; }
    int photoOrientationForThePreview() const;
    void styleDialog(platform::ui::AlertController& ac);
    void styleSegment(platform::ui::SegmentedControl& seg, int items, double canvasWidth);
    void addToDialog(const ViewPtr& v);
    std::shared_ptr<platform::ui::Button> circleButton(double size, platform::ui::Point center);
    platform::ui::Point rowCenter(const std::string& row) const;
    void applyPreviewGeometry();
    void postToMain(std::function<void(CameraScreen&)> f);
    // What presentRunState shows, applied to the widgets in this order.
    void applyRunPresentation(const RunPresentation& p);
    void applyRunIndicators(const RunPresentation& p);
    void applyRunBars(const RunPresentation& p);
    void applyRunCounter(const RunPresentation& p);
    // The reactions of captureEvent to the camera's and the run's events.
    void layOutOpenedCamera(const CaptureRunState& rs);
    void offerReadyCamera(const CaptureRunState& rs);
    void clearTheWayForArmedRun(const CaptureRunState& rs);
    void endWrittenRun(const CaptureRunState& rs);
    void rearmRunControls(const CaptureRunState& rs);
    void takeOffLeftCamera();

    CameraScreenHost& host_;
    CameraEngineLink& engine_;
    Settings settings_;
    CameraScreenState s_;
    // Ends first in the destructor: nothing the screen posted or handed out runs after it.
    platform::dispatch::Context context_;
    // The series keys' writes (readDelaySettings on the main thread).
    Settings::Subscription seriesChanges_;
    bool cameraStartQueued_ = false;
    std::atomic<bool> cameraAuthorized_{false};
    std::uint64_t cameraRequestToken_ = 0;
    platform::dispatch::Timer cameraRequestTimer_, microphoneRequestTimer_;
    platform::dispatch::Timer cameraTorchOffTimer_, cameraShutterCaptureDelayTimer_;
    std::atomic<bool> remoteShutterEn_{false};
    std::atomic<bool> singleTapShutterEn_{true};
    std::shared_ptr<LatestFrameSlot> latest_ = std::make_shared<LatestFrameSlot>();
    std::unique_ptr<platform::dispatch::DisplayLink> presenter_;
    std::int32_t runLength_ = 0;  // photos of the run the alert speaks of
    std::unique_ptr<CameraScreenSliders> sliders_;  // last: it goes first
};

}  // namespace vd
