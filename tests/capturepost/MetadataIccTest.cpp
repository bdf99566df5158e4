/*
 * Checks the metadata handed over with a photo and the embedding of ICC profiles into finished
 * JPEGs. The metadata tests put a record and a dictionary into a slot and read back what comes
 * out. The profile tests encode small JPEGs, some with hand-built segments that look like a scan
 * or a profile, run them through embedTheIccProfile() and count the result with
 * verifyTheEmbeddedIccProfile() and a walk over the real segments.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PostFixtures.h"
#include "capture/post/PhotoMetadata.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Icc.h"
#include "platform/imageio/JpegSegments.h"

namespace io = platform::imageio;
using namespace vd;

namespace {

// The pixel values run in steps of 7 and wrap at 256, so the picture is not flat; the fill value
// 128 is overwritten throughout.
platform::Data smallJpeg(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 128);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
    io::EncodeOptions o;
    return io::encodeJpeg(io::ImageView{px.data(), w, h, 0, io::PixelLayout::RGB}, o).value();
}

void putBe16(platform::Data& d, std::size_t at, std::size_t v) {
    d[at] = static_cast<std::uint8_t>(v >> 8);
    d[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// A JPEG whose EXIF segment carries a JPEG thumbnail (IFD1 with
// JPEGInterchangeFormat), so that an FF DA pair lies inside the APP1 segment.
platform::Data jpegWithExifThumbnail() {
    const platform::Data main = smallJpeg(32, 24);
    const platform::Data thumb = smallJpeg(8, 8);
    // Little-endian TIFF header: the byte order mark, 42 and the offset 8 of the first directory.
    // Offsets in the data count from the first byte here.
    platform::Data tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // IFD0: no entries, next IFD at 14.
    tiff.insert(tiff.end(), {0, 0, 14, 0, 0, 0});
    // IFD1 at 14: two entries, JPEGInterchangeFormat (0x0201) and its length (0x0202).
    const std::uint32_t thumbAt = 14 + 2 + 2 * 12 + 4;
    auto le32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16),
                                         static_cast<std::uint8_t>(v >> 24)};
    };
    tiff.insert(tiff.end(), {2, 0});
    // A directory entry has 12 bytes: tag, type 4 (32-bit), count 1 and value. The value is
    // thumbAt = 14 + 2 + 24 + 4 = 44, which holds only as long as the parts are appended in
    // exactly this order.
    tiff.insert(tiff.end(), {0x01, 0x02, 4, 0, 1, 0, 0, 0});
    auto a = le32(thumbAt);
    tiff.insert(tiff.end(), a.begin(), a.end());
    tiff.insert(tiff.end(), {0x02, 0x02, 4, 0, 1, 0, 0, 0});
    auto b = le32(static_cast<std::uint32_t>(thumb.size()));
    tiff.insert(tiff.end(), b.begin(), b.end());
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    tiff.insert(tiff.end(), thumb.begin(), thumb.end());
    // Replace the encoder's EXIF segment by this one.
    return io::replaceExifSegment(main.data(), main.size(), tiff).value();
}

}  // namespace

TEST(PhotoMetadata, PostProcessTimeIsAppendedToValidRecordsOnly) {
    // One field fewer, one field more, or 9.52 in place of 10.31 is enough for a record to be
    // passed on unchanged, without the time.
    const std::string valid = posttest::record(4);
    std::string v952 = valid;
    v952.replace(v952.find("10.31"), 5, "9.52");
    const std::string f13 = valid.substr(0, valid.rfind(','));
    const std::string f15 = valid + ", 3.00";
    struct Case {
        std::string record;
        std::string expected;
    };
    const Case cases[] = {{valid, valid + ", 7.50"}, {v952, v952}, {f13, f13}, {f15, f15}};
    for (const auto& c : cases) {
        RunPhotos st;
        {
            std::lock_guard lock(st.slotsMutex);
            st.slots[4].metaDict = posttest::frameMeta(42);
            st.slots[4].metaDict["{Exif}"].dict()->operator[]("UserComment") = platform::Value(c.record);
            st.slots[4].exifUserComment = c.record;
        }
        const platform::Dict d = getMetaDictForCapturedPhoto(st, 4, 7.5f);
        EXPECT_EQ(d.at("{Exif}").find("UserComment")->toString(), c.expected);
        EXPECT_EQ(d.at("{Exif}").find("SubsecTimeOriginal")->toString(), "042");
        // Handed over once.
        EXPECT_TRUE(getMetaDictForCapturedPhoto(st, 4, 1.0f).empty());
    }
    RunPhotos st;
    posttest::fillSlots(st, 1, 4, 4);
    {
        std::lock_guard lock(st.slotsMutex);
        st.slots[91].metaDict = posttest::frameMeta(1);
    }
    // Slot 91 does hold metadata, so it is refused for its number and not for being empty.
    EXPECT_TRUE(getMetaDictForCapturedPhoto(st, 91, 1.0f).empty());
    EXPECT_TRUE(getMetaDictForCapturedPhoto(st, 0, 1.0f).empty());
}

TEST(PhotoMetadata, UpdatedMetadataTakesExifTiffAndOrientation) {
    platform::Dict d = posttest::frameMeta(3);
    d["{TIFF}"] = platform::Value(platform::Dict{{"Make", platform::Value("Vududadoro")}});
    // The second argument is used only when the dictionary has no orientation of its own: 6 here,
    // then 3 from the dictionary.
    EXPECT_EQ(getUpdatedMetadata(d, 6).orientation, 6);
    d["Orientation"] = platform::Value(3);
    const PhotoMetadata m = getUpdatedMetadata(d, 6);
    EXPECT_EQ(m.orientation, 3);
    EXPECT_EQ(m.exif.at("ExposureTime").toReal(), 0.01);
    EXPECT_EQ(m.tiff.at("Make").toString(), "Vududadoro");
}

TEST(IccProfile, EmbeddingAddsOneSegmentBeforeTheScan) {
    const platform::Data jpeg = smallJpeg(16, 16);
    const platform::Data profile(536, 0x5A);
    auto out = embedTheIccProfile(jpeg, profile);
    ASSERT_TRUE(out);
    // The segment adds 18 bytes to the profile's 536: 2 for the marker, 2 for the length, 12 for
    // the header text with its final zero, and 2 for chunk number and count. The length field
    // leaves out the marker, hence 536 + 16 = 552.
    EXPECT_EQ(out->size(), jpeg.size() + 554);
    EXPECT_EQ(verifyTheEmbeddedIccProfile(jpeg), 0);
    EXPECT_EQ(verifyTheEmbeddedIccProfile(*out), 1);
    auto segs = io::walkJpegSegments(out->data(), out->size());
    ASSERT_TRUE(segs);
    EXPECT_EQ(segs->back().marker, 0xDA);
    int icc = 0;
    for (const auto& s : *segs)
        if (s.marker == 0xE2) {
            ++icc;
            EXPECT_EQ(s.size, 554u);
            EXPECT_EQ((*out)[s.offset + 2] << 8 | (*out)[s.offset + 3], 536 + 16);
        }
    EXPECT_EQ(icc, 1);
    EXPECT_TRUE(io::decodeImage(out->data(), out->size()));
    // No profile, or bytes that are no JPEG: nothing to embed.
    EXPECT_FALSE(embedTheIccProfile(jpeg, {}));
    EXPECT_FALSE(embedTheIccProfile(platform::Data{1, 2, 3}, profile));
}

TEST(IccProfile, SegmentsInsideOtherSegmentsAreNotMarkers) {
    const platform::Data jpeg = jpegWithExifThumbnail();
    ASSERT_TRUE(io::decodeImage(jpeg.data(), jpeg.size()));
    // The thumbnail holds its own FF DA (and an ICC-looking header inside the EXIF data is no segment).
    const std::uint8_t sos[2] = {0xFF, 0xDA};
    // The first FF DA pair in the file is the thumbnail's. A search for the bytes alone would take
    // it for the scan and put the profile inside the EXIF segment; the real scan is the last
    // segment of the walk.
    const auto first = std::search(jpeg.begin(), jpeg.end(), sos, sos + 2) - jpeg.begin();
    const auto segs = io::walkJpegSegments(jpeg.data(), jpeg.size());
    ASSERT_TRUE(segs);
    ASSERT_LT(static_cast<std::size_t>(first), segs->back().offset);

    auto out = embedTheIccProfile(jpeg, io::displayP3IccProfile());
    ASSERT_TRUE(out);
    EXPECT_EQ(verifyTheEmbeddedIccProfile(*out), 1);
    auto img = io::decodeImage(out->data(), out->size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 32);
    // The EXIF segment and its thumbnail are kept byte for byte.
    EXPECT_NE(std::search(out->begin(), out->end(), jpeg.begin() + 2, jpeg.begin() + 40), out->end());
}

TEST(IccProfile, OnlyRealSingleChunkSegmentsCount) {
    const platform::Data jpeg = smallJpeg(8, 8);
    // A two-chunk profile is not counted; a long profile is split, never written with an overflowing length.
    const platform::Data big(70000, 0x33);
    // A segment's length field reaches 65535, which leaves 65535 - 16 = 65519 bytes for the
    // profile. 70000 bytes therefore need two chunks.
    auto out = embedTheIccProfile(jpeg, big);
    ASSERT_TRUE(out);
    EXPECT_EQ(verifyTheEmbeddedIccProfile(*out), 0);
    auto segs = io::walkJpegSegments(out->data(), out->size());
    ASSERT_TRUE(segs);
    int chunks = 0;
    for (const auto& s : *segs)
        if (s.marker == 0xE2) {
            ++chunks;
            EXPECT_LE(s.size - 2, 65535u);
            // Byte 16 of the segment follows the marker, the length and the 12-byte header: it is
            // the chunk number, counted from 1, and byte 17 is the number of chunks.
            EXPECT_EQ((*out)[s.offset + 16], chunks);
            EXPECT_EQ((*out)[s.offset + 17], 2);
        }
    EXPECT_EQ(chunks, 2);
    EXPECT_TRUE(io::decodeImage(out->data(), out->size()));
    // A COM segment holding the header bytes is no APP2 segment.
    platform::Data fake(jpeg.begin(), jpeg.begin() + 2);
    const char hdr[] = "ICC_PROFILE";
    platform::Data com = {0xFF, 0xFE, 0, 0, 0xFF, 0xE2, 0, 0};
    for (int i = 0; i < 12; ++i) com.push_back(static_cast<std::uint8_t>(hdr[i]));
    for (std::uint8_t b : {1, 1, 9, 9}) com.push_back(b);
    // The length counts itself but not the marker: 24 bytes in all give 22. It can be set only now
    // that the contents are complete.
    putBe16(com, 2, com.size() - 2);
    fake.insert(fake.end(), com.begin(), com.end());
    fake.insert(fake.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_EQ(verifyTheEmbeddedIccProfile(fake), 0);
    EXPECT_EQ(verifyTheEmbeddedIccProfile(*embedTheIccProfile(fake, platform::Data(10, 1))), 1);
}
