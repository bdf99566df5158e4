/*
 * Runs chooseFormat over a table of small hand-made camera catalogues and compares the full answer
 * with the expected one. Each row pairs a request with a list of formats; one loop at the end of
 * the test walks the rows. No engine or session takes part, so a row depends on nothing but its
 * own request and formats.
 */
#include <gtest/gtest.h>

#include "capture/FormatChoice.h"
#include "support/AvTestSupport.h"

using namespace avtest;
using vd::chooseFormat;
using vd::FormatRequest;

namespace {

// Rows are filled by position, so the order of these fields is part of every row below. The last
// two have defaults, and a row that leaves them out expects no ProRes match and a byte count of 0.
struct Case {
    const char* name;
    FormatRequest request;
    std::vector<CameraFormat> formats;
    // Empty means that no format may match. The rate is then not compared, but target and mode
    // still are.
    std::optional<int> index;  // expected format index
    int rate;
    Dimensions target;
    // This can differ from the mode in the request, because a fallback changes the mode along with
    // the target.
    int mode;  // 7PlusVizodMode afterwards
    bool proRes = false;
    std::int64_t ycbcr = 0;
};

// In the rows below camera 0 is tested with back camera flags and 3 with front ones. Without other
// flags, mode 1 aims at 3840 x 2160 and mode 2 at 4032 x 3024.
FormatRequest req(int camera, int mode) {
    FormatRequest r;
    r.wideTeleNoneFrontCameraMode = camera;
    r.k7PlusVizodMode = mode;
    return r;
}

}  // namespace

TEST(FormatChoice, RulesOfTheSearch) {
    const auto f420 = kPixelFormat420f;
    const auto x422 = kPixelFormatx422;
    std::vector<Case> cases;
    {
        // Formats 0 and 2 are equal, and 2 is expected, so the search must not stop at its first
        // match at 30.
        Case c{"last 30 match wins",
               req(0, 2),
               {format(4032, 3024, f420, {{1, 30}}), format(1920, 1080, f420, {{1, 30}}),
                format(4032, 3024, f420, {{1, 30}})},
               2,
               30,
               {4032, 3024},
               2};
        cases.push_back(c);
    }
    {
        // The 30 format comes later in the list and still must not replace the 60 match.
        FormatRequest r = req(0, 1);
        r.k4K60En = true;
        cases.push_back({"60 over 30 with 4K60",
                         r,
                         {format(3840, 2160, f420, {{1, 60}}), format(3840, 2160, f420, {{1, 30}})},
                         0,
                         60,
                         {3840, 2160},
                         1});
        // Built from a fresh request because r has 4K60 on. The range 1 to 60 contains 30, yet
        // only its upper end counts.
        cases.push_back({"without 4K60 a max-60 range is no match",
                         req(0, 1),
                         {format(3840, 2160, f420, {{1, 60}})},
                         std::nullopt,
                         30,
                         {3840, 2160},
                         1});
    }
    cases.push_back({"24 and 29.97 refused",
                     req(0, 2),
                     {format(4032, 3024, f420, {{1, 24}}), format(4032, 3024, f420, {{1, 29.97}})},
                     std::nullopt,
                     30,
                     {4032, 3024},
                     2});
    cases.push_back({"wrong pixel format refused",
                     req(0, 2),
                     {format(4032, 3024, x422, {{1, 30}})},
                     std::nullopt,
                     30,
                     {4032, 3024},
                     2});
    {
        // Both formats agree in size and rate, so the pixel format alone decides. The byte count
        // is 3840 x 2160 x 4 = 33177600.
        FormatRequest r = req(0, 1);
        r.k4kWithx422En = true;
        cases.push_back({"x422 for 10-bit",
                         r,
                         {format(3840, 2160, f420, {{1, 30}}), format(3840, 2160, x422, {{1, 30}})},
                         1,
                         30,
                         {3840, 2160},
                         1,
                         false,
                         33177600});
        // The earlier row holds its own copy of r, so changing r here affects only the next row.
        r.k4K60En = true;
        cases.push_back({"x422 at 60",
                         r,
                         {format(3840, 2160, x422, {{1, 60}}), format(3840, 2160, x422, {{1, 30}})},
                         0,
                         60,
                         {3840, 2160},
                         1,
                         false,
                         33177600});
    }
    {
        // Mode 0 stays 0 although the target is the 4K one, and the byte count stays 0 although
        // the format is x422.
        FormatRequest r = req(0, 0);
        r.proResMode = true;
        cases.push_back({"ProRes: x422 at 30, 4K target",
                         r,
                         {format(3840, 2160, x422, {{1, 30}},
                                 {ColorSpace::sRGB, ColorSpace::P3_D65, ColorSpace::AppleLog})},
                         0,
                         30,
                         {3840, 2160},
                         0,
                         true});
    }
    {
        // The flag overrules the catalogue: the 4032 x 3024 format is listed but passed over, and
        // mode 2 becomes 0.
        FormatRequest r = req(0, 2);
        r.flags.k12Mpx30IsSupportedOnTheBackWideCam = false;
        cases.push_back({"12 Mpx falls back to 8 Mpx",
                         r,
                         {format(4032, 3024, f420, {{1, 30}}), format(3264, 2448, f420, {{1, 30}})},
                         1,
                         30,
                         {3264, 2448},
                         0});
    }
    {
        // The format is 2320 high and the target 2316, so this match is not a test for equal
        // sizes.
        FormatRequest r = req(3, 0);
        r.flags.k8Mpx30IsSupportedOnTheFrontCam = false;
        r.flags.k12Mpx30IsSupportedOnTheFrontCam = true;
        cases.push_back({"front: 8 Mpx becomes 12 Mpx, 3088 x 2320 accepted",
                         r,
                         {format(3088, 2320, f420, {{1, 30}})},
                         0,
                         30,
                         {3088, 2316},
                         2});
        // The same request with both 4K flags added moves the target from 3088 x 2316 to 4032 x
        // 3024.
        r.flags.k4K30IsSupportedOnTheFrontCam = r.flags.k4K60IsSupportedOnTheFrontCam = true;
        cases.push_back({"full front camera: 12 Mpx target, 3088 no longer stands in",
                         r,
                         {format(3088, 2320, f420, {{1, 30}}), format(4032, 3024, f420, {{1, 30}})},
                         1,
                         30,
                         {4032, 3024},
                         2});
    }
    cases.push_back({"3088 formats do not stand in for a back target",
                     req(0, 2),
                     {format(3088, 2320, f420, {{1, 30}})},
                     std::nullopt,
                     30,
                     {4032, 3024},
                     2});
    {
        FormatRequest r = req(0, 0);
        r.avCapturePhotoOutputEn = true;
        cases.push_back(
            {"photo output forces 12 Mpx", r, {format(4032, 3024, f420, {{1, 30}})}, 0, 30, {4032, 3024}, 2});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vd::FormatChoice got = chooseFormat(c.request, c.formats);
        EXPECT_EQ(got.formatIndex, c.index);
        if (c.index) {
            EXPECT_EQ(got.frameRate, c.rate);
        }
        // Checked for rows without a match too, so chooseFormat must fill in target and mode even
        // when it finds nothing.
        EXPECT_EQ(got.target, c.target);
        EXPECT_EQ(got.k7PlusVizodMode, c.mode);
        EXPECT_EQ(got.proResMatchEn, c.proRes);
        EXPECT_EQ(got.sizeOfYpCbCrPhotos, c.ycbcr);
    }
}
