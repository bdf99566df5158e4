// The fuzz targets: one function per parser of outside data. The libFuzzer
// programs call them, and the normal test suite replays every file of
// fuzz/corpus/<name>/ through them, so that an input that once crashed stays
// a regression test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdfuzz {

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the corpus folder
    TargetFunction run;
};

// Settings, device profiles and camera catalogues (both plist forms).
void plist(const std::uint8_t* data, std::size_t size);
// The photo's UserComment record (text).
void userComment(const std::uint8_t* data, std::size_t size);
// EXIF (TIFF-structured) blocks.
void exifTiff(const std::uint8_t* data, std::size_t size);
// JPEG marker segments and the byte edits on them.
void jpegSegments(const std::uint8_t* data, std::size_t size);
// The player's HEIF box reader.
void heifBoxes(const std::uint8_t* data, std::size_t size);
// The auxiliary images of a HEIC photo (matte, disparity and its range), and
// the pass that attaches them.
void auxiliaryImages(const std::uint8_t* data, std::size_t size);
// The public image decode, with a pixel cap.
void decode(const std::uint8_t* data, std::size_t size);
// The keyed archive of the lossless files' metadata.
void keyedArchive(const std::uint8_t* data, std::size_t size);
// The LZ4 stream of the lossless files.
void lz4Stream(const std::uint8_t* data, std::size_t size);
// The layout check of a Zltx container.
void zltxLayout(const std::uint8_t* data, std::size_t size);
// The multi-view link's inbound streams: previews, commands, handshakes.
void mvcStream(const std::uint8_t* data, std::size_t size);
// The lossless files: RGB2 photos, their set header files, RGB3x photos.
void rgbLossless(const std::uint8_t* data, std::size_t size);
// The story maker's readers of file-borne texts: EXIF dates, audio names, photo names.
void storyNames(const std::uint8_t* data, std::size_t size);
// The desktop-viewer link: peer-session frames, viewer packets, acknowledgements.
void peerFrames(const std::uint8_t* data, std::size_t size);
void viewerPackets(const std::uint8_t* data, std::size_t size);
void viewerAcks(const std::uint8_t* data, std::size_t size);
// The desktop viewer's reading of an instance: session frames, the packets of
// its stream and the texts, into the run receiver (which saves photos).
void viewerStream(const std::uint8_t* data, std::size_t size);
// The desktop viewer's showing of an uncompressed photo (RGB888 or BGRA of a
// frame given by the first bytes), and the length rule that names it.
void viewerRawPhoto(const std::uint8_t* data, std::size_t size);
// The audio companion files (".zlta") of the video makers, their names and
// the photos' EXIF times they are matched by.
void zltaAudio(const std::uint8_t* data, std::size_t size);
// A photo's record as the thumbnail map reads it, and the map's grid.
void thumbnailMap(const std::uint8_t* data, std::size_t size);

inline constexpr Target kTargets[] = {
    {"plist", plist},
    {"user_comment", userComment},
    {"exif_tiff", exifTiff},
    {"jpeg_segments", jpegSegments},
    {"heif_boxes", heifBoxes},
    {"decode", decode},
    {"auxiliary_images", auxiliaryImages},
    {"keyed_archive", keyedArchive},
    {"lz4_stream", lz4Stream},
    {"zltx_layout", zltxLayout},
    {"mvc_stream", mvcStream},
    {"rgb_lossless", rgbLossless},
    {"story_names", storyNames},
    {"peer_frames", peerFrames},
    {"viewer_packets", viewerPackets},
    {"viewer_acks", viewerAcks},
    {"viewer_stream", viewerStream},
    {"viewer_raw_photo", viewerRawPhoto},
    {"zlta_audio", zltaAudio},
    {"thumbnail_map", thumbnailMap},
};

}  // namespace vdfuzz
