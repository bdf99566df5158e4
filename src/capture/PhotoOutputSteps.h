// The photo-output path as the capture engine and its run see it: with the
// photo-output setting on the session carries a photo
// output instead of a video data output, and the path feeds the frame handler
// (warm-up passes, portrait photos) and keeps the RAW photos of a run. The
// camera's photo-output path implements it; the engine calls it at these
// moments, on the main thread unless noted.
#pragma once

#include "capture/CaptureRunState.h"
#include "platform/av/CaptureSession.h"

namespace vd {

class PhotoOutputSteps {
  public:
    virtual ~PhotoOutputSteps() = default;
    // Inside the session's configuration: adds and configures the photo
    // output. `none` when it is in place; otherwise why the camera cannot start.
    virtual CameraNotStarted configurePhotoOutput(platform::av::CaptureSession& session) = 0;
    // The session runs: the warm-up's kick-off.
    virtual void sessionStarted() = 0;
    // The shutter has armed a run: the first photo request.
    virtual void runArmed() = 0;
    // The camera is re-armed after a run: the session runs again, a fresh
    // settings template, the warm-up's kick-off.
    virtual void rearmed() = 0;
    // The camera is left or started anew: timers stop, nothing more is fed.
    virtual void cameraLeft() = 0;
};

}  // namespace vd
