#!/usr/bin/env python3
# Writes resources/cameras/*.plist and resources/devices/*.plist. The plists are the files the
# application reads; edit this script and run it again to change them consistently.
import os
import plistlib
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

def fmt(w, h, pf, ranges, cs=(0,), **kw):
    d = {"width": w, "height": h, "pixelFormat": pf,
         "frameRateRanges": [[float(a), float(b)] for a, b in ranges],
         "colorSpaces": list(cs)}
    d.update(kw)
    return d

def both(w, h, ranges, cs_f, **kw):
    # every size comes as video range (sRGB only) and full range
    return [fmt(w, h, "420v", ranges, (0,), **kw), fmt(w, h, "420f", ranges, cs_f, **kw)]

def std_back(big=True, twox=False, wide_gamut=(0, 1), hdr4k=True, x422=False, applelog=False, photo12=None):
    z = {"secondaryNativeZoomFactors": [2.0]} if twox else {}
    fs = []
    fs += both(1280, 720, [(1, 60)], wide_gamut)
    fs += both(1920, 1080, [(1, 30)], wide_gamut, videoHDR=True)
    fs += both(1920, 1080, [(1, 60)], wide_gamut)
    fs += both(1920, 1440, [(1, 30)], wide_gamut)
    if big:
        fs += both(3264, 2448, [(1, 30)], wide_gamut, **z)
        fs += both(3840, 2160, [(1, 30)], tuple(wide_gamut) + ((2,) if hdr4k else ()), videoHDR=hdr4k, **z)
        fs += both(3840, 2160, [(1, 60)], tuple(wide_gamut) + ((2,) if hdr4k else ()), **z)
        if x422:
            cs = (0, 1, 2, 3) if applelog else (0, 1, 2)
            fs.append(fmt(3840, 2160, "x422", [(1, 30)], cs, proRes=True))
            fs.append(fmt(3840, 2160, "x422", [(1, 60)], cs, proRes=True))
        fs += both(4032, 2268, [(1, 30)], wide_gamut)
        ph = photo12 or [[4032, 3024]]
        fs += both(4032, 3024, [(1, 30)], wide_gamut, photoDimensions=ph, **z)
    return fs

def front_formats(kind):
    fs = []
    if kind == "7mp":
        fs += both(1280, 720, [(1, 60)], (0, 1))
        fs += both(1920, 1080, [(1, 30)], (0, 1))
        fs += both(1920, 1080, [(1, 60)], (0, 1))
        fs += both(3088, 2316, [(1, 30)], (0, 1), photoDimensions=[[3088, 2316]], depth=True, portraitMatte=True)
    elif kind == "7mp-2320":
        fs += both(1280, 720, [(1, 60)], (0, 1))
        fs += both(1920, 1080, [(1, 30)], (0, 1))
        fs += both(3088, 2316, [(1, 30)], (0, 1), photoDimensions=[[3088, 2316]], depth=True, portraitMatte=True)
        # A second 3088-wide format, four rows taller, listed after the 3088 x 2316 one.
        fs += both(3088, 2320, [(1, 30)], (0, 1), photoDimensions=[[3088, 2320]])
    elif kind in ("12mp", "12mp-no4k60", "12mp-4k30-only"):
        fs += both(1280, 720, [(1, 60)], (0, 1))
        fs += both(1920, 1080, [(1, 30)], (0, 1), videoHDR=True)
        fs += both(1920, 1080, [(1, 60)], (0, 1))
        fs += both(3088, 2316, [(1, 30)], (0, 1), depth=True, portraitMatte=True)
        fs += both(3264, 2448, [(1, 30)], (0, 1))
        fs += both(3840, 2160, [(1, 30)], (0, 1, 2), videoHDR=True)
        if kind == "12mp":
            fs += both(3840, 2160, [(1, 60)], (0, 1, 2))
        fs += both(4032, 3024, [(1, 30)], (0, 1), photoDimensions=[[4032, 3024]], depth=True,
                   portraitMatte=True)
    return fs

def dev(dtype, pos, formats, uid, name, **kw):
    d = {"uniqueID": uid, "name": name, "deviceType": dtype, "position": pos, "formats": formats}
    d.update(kw)
    return d

AF = ["locked", "autoFocus", "continuousAutoFocus"]
FIXED = ["locked"]
EXP = ["locked", "autoExpose", "continuousAutoExposure", "custom"]

def back_defaults(maxzoom, fov, iso=(50.0, 3200.0), af="phaseDetection"):
    return {"minISO": iso[0], "maxISO": iso[1], "minExposureDuration": 1.0 / 70000,
            "maxExposureDuration": 1.0 / 3, "minZoomFactor": 1.0, "maxZoomFactor": maxzoom,
            "autoFocusSystem": af, "fieldOfView": fov}

def back_device(dtype, formats, uid, name, maxzoom, fov, aperture, af=AF, raw=True, cons=None, iso=(50.0, 3200.0),
                afsys="phaseDetection"):
    d = dev(dtype, "back", formats, uid, name, hasTorch=True, hasFlash=True, maxTorchLevel=1.0,
            focusModes=af, exposureModes=EXP, focusPointOfInterest=af != FIXED,
            exposurePointOfInterest=True, customLensPosition=af != FIXED, maxWhiteBalanceGain=4.0,
            lensAperture=aperture, raw=raw, formatDefaults=back_defaults(maxzoom, fov, iso, afsys))
    if cons:
        d["constituents"] = cons
    return d

def front_device(dtype, formats, uid, name, af=AF, fov=70.0, aperture=1.9):
    return dev(dtype, "front", formats, uid, name, hasTorch=False, hasFlash=False, focusModes=af,
               exposureModes=EXP, focusPointOfInterest=af != FIXED, exposurePointOfInterest=True,
               customLensPosition=af != FIXED, maxWhiteBalanceGain=4.0, lensAperture=aperture, raw=False,
               formatDefaults={"minISO": 23.0, "maxISO": 2208.0, "minExposureDuration": 1.0 / 70000,
                               "maxExposureDuration": 1.0 / 3, "minZoomFactor": 1.0, "maxZoomFactor": 16.0,
                               "autoFocusSystem": "phaseDetection" if af != FIXED else "none",
                               "fieldOfView": fov})

def dual_portrait(formats):
    # The dual cameras' 12 Mpx formats deliver a portrait effects matte and depth with their photos.
    return [dict(f, depth=True, portraitMatte=True) if (f["width"], f["height"]) == (4032, 3024) else f
            for f in formats]

def depth_only(formats):
    return [dict(f, depth=True) for f in formats if f["width"] in (1920, 4032) and f["height"] in (1440, 3024)]

def catalogues():
    c = {}
    # A recent Pro iPhone: 48 Mpx main camera (2x native crop), 5x/3x telephoto, ProRes and Apple Log.
    wide = std_back(twox=True, x422=True, applelog=True, photo12=[[4032, 3024], [8064, 6048]])
    c["pro-full"] = [
        back_device("wideAngle", wide, "back-wide", "Back Camera", 123.75, 69.6, 1.78),
        back_device("ultraWide", std_back(), "back-ultra-wide", "Back Ultra Wide Camera", 61.875, 106.2, 2.2),
        back_device("telephoto", std_back(x422=True, applelog=True), "back-tele", "Back Telephoto Camera", 41.25,
                    23.9, 2.8),
        back_device("dual", dual_portrait(std_back()), "back-dual", "Back Dual Camera", 123.75, 69.6, 1.78,
                    cons=["wideAngle", "telephoto"]),
        back_device("dualWide", dual_portrait(std_back()), "back-dual-wide", "Back Dual Wide Camera", 123.75, 106.2, 1.78,
                    cons=["ultraWide", "wideAngle"]),
        back_device("triple", std_back(), "back-triple", "Back Triple Camera", 123.75, 106.2, 1.78,
                    cons=["ultraWide", "wideAngle", "telephoto"]),
        back_device("lidarDepth", depth_only(std_back()), "back-lidar", "Back LiDAR Depth Camera", 123.75, 69.6,
                    1.78, raw=False),
        front_device("trueDepth", front_formats("12mp"), "front-true-depth", "Front TrueDepth Camera"),
    ]
    # A 2021 Pro iPhone: 12 Mpx cameras, no native 2x crop, no 10-bit 4:2:2 formats.
    c["pro-12mpx"] = [
        back_device("wideAngle", std_back(), "back-wide", "Back Camera", 123.75, 69.4, 1.5),
        back_device("ultraWide", std_back(), "back-ultra-wide", "Back Ultra Wide Camera", 61.875, 106.2, 1.8),
        back_device("telephoto", std_back(), "back-tele", "Back Telephoto Camera", 41.25, 23.9, 2.8),
        back_device("dual", dual_portrait(std_back()), "back-dual", "Back Dual Camera", 123.75, 69.4, 1.5,
                    cons=["wideAngle", "telephoto"]),
        back_device("dualWide", dual_portrait(std_back()), "back-dual-wide", "Back Dual Wide Camera", 123.75, 106.2, 1.5,
                    cons=["ultraWide", "wideAngle"]),
        back_device("triple", std_back(), "back-triple", "Back Triple Camera", 123.75, 106.2, 1.5,
                    cons=["ultraWide", "wideAngle", "telephoto"]),
        back_device("lidarDepth", depth_only(std_back()), "back-lidar", "Back LiDAR Depth Camera", 123.75, 69.4,
                    1.5, raw=False),
        front_device("trueDepth", front_formats("12mp"), "front-true-depth", "Front TrueDepth Camera"),
    ]
    # A small-memory phone: one 12 Mpx back camera, 7 Mpx fixed-focus TrueDepth front camera.
    c["single-12mpx-front-7mpx"] = [
        back_device("wideAngle", std_back(wide_gamut=(0, 1), hdr4k=False), "back-wide", "Back Camera", 16.0, 63.7,
                    1.8, raw=False),
        front_device("trueDepth", front_formats("7mp"), "front-true-depth", "Front TrueDepth Camera", af=FIXED,
                     aperture=2.2),
    ]
    # 12 Mpx wide and telephoto, 7 Mpx TrueDepth front camera with a 3088 x 2320 format after 3088 x 2316.
    c["dual-12mpx-front-3088"] = [
        back_device("wideAngle", std_back(hdr4k=False), "back-wide", "Back Camera", 16.0, 63.7, 1.8, raw=False),
        back_device("telephoto", std_back(hdr4k=False), "back-tele", "Back Telephoto Camera", 16.0, 33.0, 2.4,
                    raw=False),
        back_device("dual", dual_portrait(std_back(hdr4k=False)), "back-dual", "Back Dual Camera", 16.0, 63.7, 1.8, raw=False,
                    cons=["wideAngle", "telephoto"]),
        front_device("trueDepth", front_formats("7mp-2320"), "front-true-depth", "Front TrueDepth Camera",
                     af=FIXED, aperture=2.2),
    ]
    # A recent non-Pro iPhone whose front camera lacks 4K at 60 fps.
    c["dual-wide-front-no-4k60"] = [
        back_device("wideAngle", std_back(twox=True), "back-wide", "Back Camera", 123.75, 69.6, 1.6),
        back_device("ultraWide", std_back(), "back-ultra-wide", "Back Ultra Wide Camera", 61.875, 106.2, 2.4,
                    af=FIXED, afsys="none"),
        back_device("dualWide", dual_portrait(std_back()), "back-dual-wide", "Back Dual Wide Camera", 123.75, 106.2, 1.6,
                    cons=["ultraWide", "wideAngle"]),
        front_device("trueDepth", front_formats("12mp-no4k60"), "front-true-depth", "Front TrueDepth Camera"),
    ]
    # A compact phone: one 12 Mpx back camera, a plain 7 Mpx front camera (no TrueDepth).
    c["single-12mpx-front-plain"] = [
        back_device("wideAngle", std_back(hdr4k=False), "back-wide", "Back Camera", 16.0, 63.7, 1.8, raw=False),
        front_device("wideAngle", front_formats("7mp"), "front-wide", "Front Camera", af=FIXED, aperture=2.2),
    ]
    # A tablet of the Pro line: wide, ultra-wide, LiDAR, TrueDepth front camera.
    c["ipad-pro"] = [
        back_device("wideAngle", std_back(), "back-wide", "Back Camera", 123.75, 69.4, 1.8),
        back_device("ultraWide", std_back(), "back-ultra-wide", "Back Ultra Wide Camera", 61.875, 106.2, 2.4,
                    af=FIXED, afsys="none"),
        back_device("dualWide", dual_portrait(std_back()), "back-dual-wide", "Back Dual Wide Camera", 123.75, 106.2, 1.8,
                    cons=["ultraWide", "wideAngle"]),
        back_device("lidarDepth", depth_only(std_back()), "back-lidar", "Back LiDAR Depth Camera", 123.75, 69.4,
                    1.8, raw=False),
        front_device("trueDepth", front_formats("12mp"), "front-true-depth", "Front TrueDepth Camera", fov=122.0),
    ]
    # A newer Pro tablet: wide and LiDAR at the back, TrueDepth front camera without 4K at 60 fps.
    c["ipad-pro-landscape-front"] = [
        back_device("wideAngle", std_back(), "back-wide", "Back Camera", 123.75, 69.4, 1.8),
        back_device("lidarDepth", depth_only(std_back()), "back-lidar", "Back LiDAR Depth Camera", 123.75, 69.4,
                    1.8, raw=False),
        front_device("trueDepth", front_formats("12mp-no4k60"), "front-true-depth", "Front TrueDepth Camera",
                     fov=122.0),
    ]
    # An entry tablet: one back camera, a front ultra-wide camera that is no TrueDepth camera.
    c["ipad-front-ultra-wide"] = [
        back_device("wideAngle", std_back(), "back-wide", "Back Camera", 16.0, 63.7, 2.4, raw=False),
        front_device("ultraWide", front_formats("12mp"), "front-ultra-wide", "Front Ultra Wide Camera",
                     fov=122.0, aperture=2.4),
    ]
    # A computer's built-in camera as an iPad application sees it: one front wide camera, 1080p.
    c["mac-builtin"] = [
        dev("wideAngle", "front",
            both(1280, 720, [(1, 30)], (0,)) + both(1920, 1080, [(1, 30)], (0,)),
            "front-wide", "FaceTime HD Camera", hasTorch=False, hasFlash=False, focusModes=FIXED,
            exposureModes=["continuousAutoExposure"], maxWhiteBalanceGain=4.0,
            formatDefaults={"minISO": 0.0, "maxISO": 0.0, "minExposureDuration": 1.0 / 30,
                            "maxExposureDuration": 1.0 / 30, "maxZoomFactor": 1.0, "fieldOfView": 80.0}),
    ]
    return c

def profiles():
    p = []
    def prof(ident, name, mem, w, h, scale, idiom, cat, rr=60.0, mac=False, os_="17.7", **extra):
        d = {"platform": ident, "name": name, "physicalMemoryMB": mem, "screenWidth": float(w),
             "screenHeight": float(h), "screenScale": float(scale), "idiom": idiom, "iOSAppOnMac": mac,
             "localeCountry": "US", "osVersion": os_, "refreshRate": rr}
        if cat:
            d["cameraCatalogue"] = cat
        d.update(extra)
        p.append((ident, d))
    prof("iPhone16,1", "Pro phone, 6.1-inch, 2023", 8192, 393, 852, 3, "phone", "pro-full", 120.0)
    prof("iPhone17,1", "Pro phone, 6.3-inch, 2024", 8192, 402, 874, 3, "phone", "pro-full", 120.0, os_="18.1")
    prof("iPhone14,2", "Pro phone, 6.1-inch, 2021", 6144, 390, 844, 3, "phone", "pro-12mpx", 120.0)
    prof("iPhone15,4", "Phone, 6.1-inch, 2023", 5773, 393, 852, 3, "phone", "dual-wide-front-no-4k60")
    prof("iPhone11,8", "Phone, 6.1-inch LCD, 2018", 2899, 414, 896, 2, "phone", "single-12mpx-front-7mpx")
    prof("iPhone11,2", "Phone, 5.8-inch, 2018", 3797, 375, 812, 3, "phone", "dual-12mpx-front-3088")
    prof("iPhone14,6", "Compact phone, 4.7-inch, 2022", 3739, 375, 667, 2, "phone", "single-12mpx-front-plain")
    prof("iPad14,3", "Pro tablet, 11-inch, 2022", 8192, 834, 1194, 2, "pad", "ipad-pro", 120.0)
    prof("iPad16,3", "Pro tablet, 11-inch, 2024", 8192, 834, 1210, 2, "pad", "ipad-pro-landscape-front", 120.0,
         os_="18.1")
    prof("iPad13,18", "Tablet, 10.9-inch, 2022", 3811, 820, 1180, 2, "pad", "ipad-front-ultra-wide")
    prof("MacBookPro18,3", "Laptop with Apple silicon running the tablet application", 16384, 982, 1512, 2,
         "pad", "mac-builtin", mac=True, os_="17.7")
    prof("Macmini9,1", "Desktop with Apple silicon running the tablet application, no camera", 8192, 1080,
         1920, 1, "pad", None, mac=True, os_="17.7")
    return p

os.makedirs(f"{OUT}/cameras", exist_ok=True)
os.makedirs(f"{OUT}/devices", exist_ok=True)
for name, devs in catalogues().items():
    with open(f"{OUT}/cameras/{name}.plist", "wb") as f:
        plistlib.dump({"name": name, "devices": devs}, f, sort_keys=True)
for ident, d in profiles():
    with open(f"{OUT}/devices/{ident}.plist", "wb") as f:
        plistlib.dump(d, f, sort_keys=True)
