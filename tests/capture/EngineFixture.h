// An engine on the virtual media clock and the manual main loop, with a
// recording host, fresh user defaults and a catalogue made in code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "capture/CaptureEngine.h"
#include "support/capture/RecordingCaptureHost.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "support/AvTestSupport.h"
#include "support/TestMain.h"

namespace enginetest {

using namespace avtest;
namespace av = platform::av;

inline constexpr std::uint64_t kMB = 1048576;

// A BGRA frame whose bytes all hold `fill`, stamped with the media clock's time.
inline av::SampleBufferRef bgraFrame(int w, int h, std::uint8_t fill = 7, std::size_t pad = 0,
                                     std::int64_t number = 1) {
    auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, w, h, pad);
    std::memset(pb->mutableBaseAddress(0), fill, pb->dataSize());
    return av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), number);
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        av::MediaClock::useVirtualClock(1000.0);
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
        vd::CaptureEngine::Options o;
        o.maxPrepFrames = 0;
        o.wallClock = [this] { return wall; };
        o.watermarksDir = container.documents() / "Misc" / "Watermarks";
        engine = std::make_unique<vd::CaptureEngine>(host, container.store(), o);
        // The engine's events join the host's log as "event <name>" lines.
        engine->events().subscribe(
            [this](const vd::CaptureEvent& e) { host.note(std::string("event ") + vd::captureEventName(e.kind)); });
        platform::SystemMemory::overrideAvailableBytes(1024 * kMB);
    }
    void TearDown() override {
        engine.reset();
        platform::dispatch::drainGlobalQueue();
        platform::SystemMemory::overrideAvailableBytes(std::nullopt);
        av::MediaClock::useRealClock();
        av::setSimulatedAuthorization(av::AuthorizationStatus::Authorized);
    }
    vd::CaptureState& st() { return engine->state(); }
    // One frame `gapSeconds` after the previous one, straight into the frame handler.
    void feed(const av::SampleBufferRef& f, double gapSeconds = 1.0 / 30.0) {
        av::MediaClock::advance(gapSeconds);
        engine->captureOutput(f, nullptr);
    }
    // A warm-up over tiny frames: capture size w x h, no session.
    void armWarmUp(int w, int h, std::int32_t photosThatFit, std::int32_t varDelayMs) {
        st().device.imageCaptureWidth = w;
        st().device.imageCaptureHeight = h;
        st().counters.numOfPhotosBasedUponAvailMem = photosThatFit;
        st().choices.varDelay = varDelayMs;
        st().counters.cameraIdleCntr = 0;
        st().run.primeThePump = true;
    }
    int filledSlots() {
        std::lock_guard lock(st().buffers.slotsMutex);
        return st().buffers.slots.filledSlots();
    }

    vdtest::ManualLoopScope loop;
    vdtest::ContainerScope container;
    vd::RecordingCaptureHost host;
    double wall = 1.7e9;
    std::unique_ptr<vd::CaptureEngine> engine;
};

}  // namespace enginetest
