/*
 * Builds ICC profiles in memory with Little CMS on first use and hands out the same stored bytes
 * afterwards.
 */
#include "platform/imageio/Icc.h"

#include <lcms2.h>

namespace platform::imageio {
namespace {

Data profileBytes(const cmsCIExyYTRIPLE& primaries, const char* description) {
    cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    // The sRGB tone curve: IEC 61966-2-1 parametric type 4.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    // The profile holds its own copy of the curve, so this one is freed before p is checked and
    // neither outcome leaks it.
    cmsFreeToneCurve(curve);
    if (!p) return {};
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu) {
        cmsMLUsetASCII(mlu, "en", "US", description);
        cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    cmsSetProfileVersion(p, 4.3);
    Data out;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size; the second one writes. A failure
    // gives empty Data.
    if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
        out.resize(size);
        if (!cmsSaveProfileToMem(p, out.data(), &size)) out.clear();
    }
    cmsCloseProfile(p);
    return out;
}

}  // namespace

// Built once, even with several threads calling; an empty result from a failed build is kept too.
const Data& displayP3IccProfile() {
    static const Data profile =
        profileBytes({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, "Display P3");
    return profile;
}

const Data& srgbIccProfile() {
    static const Data profile =
        profileBytes({{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}}, "sRGB IEC61966-2.1");
    return profile;
}

}  // namespace platform::imageio
