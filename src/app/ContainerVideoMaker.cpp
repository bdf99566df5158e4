/*
 * Sits between the central controller and the parts that make and play videos: the job runner, the
 * progress views, the story maker and the player screen. Both ways into a video fill a
 * VideoJobRequest from the settings, paths and device facts and pass it to the runner, which
 * accepts it or gives a refusal text. The story maker reaches the home screen, sharing and
 * deletion through the small forwarding methods here. Directory paths, settings and layout are
 * read from the controller at each call, so it has to outlive this object.
 */
#include "platform/foundation/Log.h"
#include "app/ContainerVideoMaker.h"

#include <cstdio>
#include <system_error>

#include "app/ContainerVC.h"
#include "video/Captions.h"
#include "home/HomeScreen.h"
#include "platform/dispatch/Dispatch.h"
#include "common/SettingsCatalogue.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"

namespace vd {

namespace fs = std::filesystem;

// views_ and story_ receive this object before its construction is finished, so their constructors
// may keep the reference but cannot count on members that are initialised after them.
ContainerVideoMaker::ContainerVideoMaker(ContainerVC& vc, const platform::dispatch::Context& context)
    : vc_(vc), context_(context), views_(*this), story_(*this) {}

// The runner was given a pointer to views_, so a job under way is cancelled and waited for while
// the members still exist. The wait has an upper limit of 600.
ContainerVideoMaker::~ContainerVideoMaker() {
    cancelVideoMaker();
    runner_.waitUntilIdle(600.0);
}

// An empty configured path falls back to "Videos" under the documents directory. The path is only
// computed; the directory is not created here.
fs::path ContainerVideoMaker::moviesDir() const {
    return vc_.directoryPaths().pathToMoviesSubDir.empty() ? vc_.directoryPaths().pathToDocsDir / "Videos" : vc_.directoryPaths().pathToMoviesSubDir;
}

fs::path ContainerVideoMaker::audioDir() const {
    return vc_.directoryPaths().pathToAudioDir.empty() ? vc_.directoryPaths().pathToDocsDir / "Audio" : vc_.directoryPaths().pathToAudioDir;
}

// Gives an empty list when the directory is absent, holds no regular file or the chosen file
// cannot be read, so the video is then made without captions.
std::vector<std::string> ContainerVideoMaker::loadCaptionsScript() const {
    const fs::path dir = vc_.directoryPaths().pathToCaptionsDir.empty() ? vc_.directoryPaths().pathToDocsDir / "Misc" / "Captions"
                                                             : vc_.directoryPaths().pathToCaptionsDir;
    // The most recently modified file; its name does not matter.
    fs::path newest;
    fs::file_time_type newestTime{};
    std::error_code ec;
    // The error_code forms do not throw: a directory that cannot be opened skips the loop, and an
    // error while advancing ends it with the newest file found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // symlink_status does not follow links, so a symbolic link is passed over even when it
        // points to a regular file.
        if (!fs::is_regular_file(it->symlink_status(sec))) continue;
        const auto t = fs::last_write_time(it->path(), sec);
        // The first file is taken without comparing times, because newestTime starts at the
        // clock's epoch, which in some standard libraries lies later than the times of real files.
        // With equal times the file met first stays.
        if (!sec && (newest.empty() || t > newestTime)) newest = it->path(), newestTime = t;
    }
    if (newest.empty()) return {};
    // Larger files are no script; a script is used up to its first MiB.
    auto bytes = platform::files::readAll(newest, 64u << 20);
    if (!bytes) {
        VD_LOG(platform::log::kLogVideo, Warning, "the captions script %s could not be read", newest.filename().c_str());
        return {};
    }
    // The view refers to the local buffer, which ends with this call; the strings returned own
    // their text.
    return captionRecords(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

fs::path ContainerVideoMaker::onTheFlyDir() const {
    return vc_.directoryPaths().pathToOnTheFlyVideosDir.empty() ? vc_.directoryPaths().pathToDocsDir / "Videos_OTF"
                                                     : vc_.directoryPaths().pathToOnTheFlyVideosDir;
}

// Clamping comes before the narrowing: a counter of 200 gives 127 and -300 gives -128, where a
// bare cast would turn 200 into -56. The optional is filled on each call.
std::optional<std::int8_t> ContainerVideoMaker::contentIdentifier() const {
    const std::int64_t n = vc_.userSettings().get(settings::kVsmCntr);
    return static_cast<std::int8_t>(std::clamp<std::int64_t>(n, -128, 127));
}

// The search gets the stored counter and a test for whether a number's .mp4 is already in dir. The
// saved value is the number just given, not the one after it. With store false the setting stays
// as it was, so a later call may return the same name.
std::string ContainerVideoMaker::generateNameForVideo(bool store, const fs::path& dir) {
    Settings d = vc_.userSettings();
    const int n = nextFreeVideoNumber(d.get(settings::kBvmNameCntr), [&](int k) {
        std::error_code ec;
        // A failed check returns false, so the number then counts as free.
        return fs::exists(dir / (videoNameForNumber(k) + ".mp4"), ec);
    });
    if (store) {
        d.set(settings::kBvmNameCntr, n);
        d.synchronize();
    }
    return videoNameForNumber(n);
}

// True means that the runner took the request, not that the movie is finished. A refusal is shown
// to the user in an alert.
bool ContainerVideoMaker::craftVideoStory(const std::vector<fs::path>& photos, const std::vector<fs::path>& scenes,
                                          const std::string& nameOfVideo, const VideoStorySettings& settings) {
    VideoJobRequest r;
    r.kind = VideoStoryKind::story;
    r.photos = photos;
    r.slideshow = settings.slideshow;
    r.scenes = scenes;
    r.name = nameOfVideo;
    r.outputDir = moviesDir();
    r.inputDisplayP3 = settings.inputDisplayP3;
    // HEVC needs both the user's choice and hardware encoding on the device.
    r.hevc = settings.hevc && vc_.supportsHwHevcEncoding();
    r.resolutionMode = settings.resolutionMode;
    r.primariesP3 = settings.primariesP3;
    // On a Mac captured audio is always used.
    r.capturedAudio = settings.capturedAudio || vc_.deviceModels().appleSiMacEn;
    r.audioDir = audioDir();
    r.contentIdentifier = contentIdentifier();
    r.lossless = settings.lossless;
    if (r.lossless) r.losslessDecoder = losslessDecoder();
    // "Add Captions": the newest script of the Captions directory, read once
    // for the story. A directory that was empty at launch gives no captions.
    if (settings.addCaptions) {
        if (vc_.directoryPaths().numOfEntriesInCaptionsDirAtLaunch == 0)
            VD_LOG(platform::log::kLogVideo, Info, "no captions: the Captions directory was empty at launch");
        else
            r.captions = loadCaptionsScript();
    }
    std::string refusal;
    if (runner_.craftVideoStory(std::move(r), &views_, &refusal)) return true;
    // Uses nameOfVideo because r has been moved from by now.
    views_.presentVideoNotMadeAC(nameOfVideo + ".mp4", refusal);
    return false;
}

// The variant for a set just captured: most choices are fixed here or follow from the capture, and
// a refusal goes to the log without an alert.
bool ContainerVideoMaker::craftVideoStory(const OnTheFlyVideoInput& in) {
    const fs::path dir = onTheFlyDir();
    VideoJobRequest r;
    r.kind = VideoStoryKind::onTheFly;
    r.photos = in.photos;
    r.scenes = {in.setDir};
    r.outputDir = dir;
    r.inputDisplayP3 = true;
    r.hevc = in.onTheFlyVideoMakerSegMode != 1 && vc_.supportsHwHevcEncoding();
    // Widths 3840 and 4032 select mode 1; another width, such as 1920, gives mode 0.
    r.resolutionMode = (in.imageCaptureWidth == 3840 || in.imageCaptureWidth == 4032) ? 1 : 0;
    r.primariesP3 = false;
    r.portraitRun = in.vizodCaptureOrientation == 0;
    r.capturedAudio = true;
    r.audioDir = audioDir();
    r.contentIdentifier = contentIdentifier();
    // Modes 1 and 2 both ask for thinning of the set; they differ in that mode 1 also rules out
    // HEVC above.
    if (in.onTheFlyVideoMakerSegMode == 1 || in.onTheFlyVideoMakerSegMode == 2)
        r.thinAfter = VideoJobRequest::Thin{in.setDir, in.singleTapShutterEn};
    // The name is taken only when the job starts.
    if (runner_.isActive()) {
        VD_LOG(platform::log::kLogVideo, Warning, "no on-the-fly video: another video is still being made");
        return false;
    }
    // This saves the counter in the settings, which is why the check for a running job comes
    // first.
    r.name = generateNameForVideo(true, dir);
    std::string refusal;
    if (!runner_.craftVideoStory(std::move(r), &views_, &refusal)) {
        VD_LOG(platform::log::kLogVideo, Warning, "no on-the-fly video: %s", refusal.c_str());
        return false;
    }
    return true;
}

void ContainerVideoMaker::cleanupVizodVideoMaker(std::int32_t mode) {
    story_.removeViews(mode);
    if (mode != 1) return;  // mode 0: only the picker's buttons go
    // A size transition or Home: the player stops, its sound closes, the flag clears.
    playerScreen_.close();
    views_.removeVizodVideoMakerIV();
    views_.removeVideoMakerProgressViews();
    if (vc_.view()) vc_.view()->setBackgroundColor(CustomColors::customColorBorders());
    // The offset and thumbwheel are reset before updateUI, so the home screen is rebuilt from
    // offset 0. The home swipes come last, since the video maker's views are gone by then.
    vc_.services().home->setBlPtrOffset(0);
    vc_.services().home->resetThumbwheelForTransition();
    vc_.updateUI(UpdateUIMode::rebuild);
    vc_.configSwipeGestureRecognizers(ViewIndex::home);
}

platform::ui::ViewPtr ContainerVideoMaker::containerView2() {
    return vc_.containerView2();
}

VideoMakerLayout ContainerVideoMaker::videoMakerLayout() {
    VideoMakerLayout L;
    const HomeLayoutClass c = vc_.homeLayoutClass();
    L.inWidth = vc_.rootFrame().inWidth;
    L.inHeight = vc_.rootFrame().inHeight;
    L.iPad = c.iPad;
    L.iPhone = !c.iPad;
    L.iPhone6P = c.iPhone6P;
    L.deviceOrientation = static_cast<int>(vc_.rootFrame().deviceOrientation);
    return L;
}

// Call this only while the controller has a view controller, as the pointer is dereferenced
// directly.
platform::ui::ViewController& ContainerVideoMaker::presenter() {
    return *vc_.viewController();
}

void ContainerVideoMaker::playVideo(const fs::path& file) {
    // The picker's buttons go; the player opens over the home scroll view.
    story_.removeViews(0);
    playerScreen_.playVideo(file);
}

void ContainerVideoMaker::shareVideoFile(const fs::path& file) {
    vc_.services().share->shareVideoFile(file);
}

void ContainerVideoMaker::setAudioSessionCategoryMode(int mode) {
    vc_.setAudioSessionCategoryMode(mode);
}

// Without a factory the result is null, which the caller has to expect.
std::unique_ptr<platform::media::AudioSink> ContainerVideoMaker::makeAudioSink() {
    return audioSinkFactory ? audioSinkFactory() : nullptr;
}

double ContainerVideoMaker::screenScale() const {
    return platform::Device::current().screenScale;
}

void ContainerVideoMaker::vizodVideoMakerButtonAction() {
    story_.vizodVideoMakerButtonAction();
}

// Null unless the picker's scrolling flag is set and its main view exists. Otherwise the result
// points to one shared member that each successful call refills, so do not keep it as a snapshot.
const VideoMakerPickerViews* ContainerVideoMaker::videoMakerPicker() const {
    if (!story_.vududadoroTvScrollingEn || !story_.multiBurstlingVideoView) return nullptr;
    pickerViews_.multiBurstlingVideoView = story_.multiBurstlingVideoView;
    pickerViews_.mblvSequenceView = story_.mblvSequenceView;
    pickerViews_.mblvActionsView = story_.mblvActionsView;
    pickerViews_.entryHeight = story_.pickerGeometry.H;
    pickerViews_.numOfPhotosOrSets = story_.numOfPhotosOrSets;
    return &pickerViews_;
}

// ---------------------------------------------------------------- the story maker's host

std::shared_ptr<platform::ui::ScrollView> ContainerVideoMaker::homeScrollView() {
    return vc_.containerView2();
}

platform::ui::ViewPtr ContainerVideoMaker::rootView() {
    return vc_.view();
}

StoryMakerLayout ContainerVideoMaker::storyLayout() {
    StoryMakerLayout L;
    L.inWidth = vc_.rootFrame().inWidth;
    L.inHeight = vc_.rootFrame().inHeight;
    L.iPhone6P = vc_.deviceModels().iPhone6P;
    L.iPhoneX = vc_.deviceModels().iPhoneX;
    L.appleSiMacEn = vc_.deviceModels().appleSiMacEn;
    L.deviceOrientation = static_cast<int>(vc_.rootFrame().deviceOrientation);
    L.dialogVertAdjust = vc_.dialogVertAdjust();
    return L;
}

StoryMakerPaths ContainerVideoMaker::storyPaths() {
    StoryMakerPaths P;
    P.vududadoroDir = vc_.directoryPaths().pathToVududadoroDir;
    P.rgbDir = vc_.directoryPaths().pathToRgbDir;
    P.audioDir = vc_.directoryPaths().pathToAudioDir;
    return P;
}

Settings ContainerVideoMaker::storySettings() {
    return vc_.userSettings();
}

bool ContainerVideoMaker::supportsHwHevcEncoding() {
    return vc_.supportsHwHevcEncoding();
}

void ContainerVideoMaker::removeMainToolbar() {
    vc_.services().home->removeMainToolbar();
}

void ContainerVideoMaker::configMainToolbar() {
    vc_.services().home->configMainToolbar();
}

void ContainerVideoMaker::removeHomeImageButtons() {
    vc_.services().home->cleanupImageButtons();
}

void ContainerVideoMaker::storyPickerShown() {
    // The home screen's scroll handler keeps the picker's bars pinned.
    vc_.services().home->becomeHomeContainerDelegate();
    if (HomeScreen* h = vc_.homeScreen()) h->configVideoMakerHoverGestureRecognizer();
}

void ContainerVideoMaker::storyPickerGone() {
    if (HomeScreen* h = vc_.homeScreen()) h->cleanupVideoMakerHover();
}

bool ContainerVideoMaker::makeStoryVideo(const StoryVideo& v) {
    VideoStorySettings settings;
    settings.inputDisplayP3 = v.inputDisplayP3;
    settings.hevc = v.hevc;
    settings.resolutionMode = v.resolutionMode;
    settings.primariesP3 = v.primariesP3;
    settings.slideshow = v.slideshow;
    settings.capturedAudio = v.capturedAudio;
    settings.addCaptions = v.addCaptions;
    settings.lossless = v.lossless;
    return craftVideoStory(v.photos, v.scenes, v.name, settings);
}

void ContainerVideoMaker::airDropByDate(const std::vector<fs::path>& firstPhotos, const std::vector<fs::path>& dayAudio) {
    vc_.services().share->setupArraysForAirDropByDate(firstPhotos, dayAudio);
}

// A set is named by the directory holding its photo: "SetA/0001.jpg" gives "SetA". Order and
// duplicates are kept.
void ContainerVideoMaker::guidedTour(const std::vector<fs::path>& firstPhotos) {
    std::vector<std::string> sets;
    for (const auto& p : firstPhotos) sets.push_back(p.parent_path().filename().string());
    vc_.services().home->startGuidedTour(sets);
}

void ContainerVideoMaker::deleteByDate(const std::vector<std::string>& firstPhotos, const std::string& topString,
                                       int audioListIndex) {
    // Remembered here because the call to the controller carries only the photos and the heading.
    audioDataByDateArrayNum_ = audioListIndex;
    vc_.setupArrayForDeleteByDate(firstPhotos, topString);
}

LosslessPhotoDecoder ContainerVideoMaker::losslessDecoder() {
    // The port is held by the decoder, so a job may outlive a change of it.
    std::shared_ptr<ManagerServices> managers = vc_.services().managers;
    // Without the manager services the request gets a default, empty decoder.
    if (!managers) return {};
    return [managers](const fs::path& photo, int filter, LosslessDecodedSize* size) {
        return managers->getImageFromUncompRgbImageData(photo, filter, size);
    };
}

void ContainerVideoMaker::shareStoryPicks(const std::vector<fs::path>& picks) {
    // Without a handler the picks are dropped silently.
    if (sharePicks_) sharePicks_(picks);
}


}  // namespace vd
