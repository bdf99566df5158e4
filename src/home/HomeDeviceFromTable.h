// The home screen's device classes from the device model table of launch.
#pragma once

#include "common/DeviceModelTable.h"
#include "home/HomeLayout.h"

namespace vd {

inline HomeDeviceClass homeDeviceClass(const DeviceModelTable& t) {
    HomeDeviceClass d;
    d.iPad = t.iPad;
    d.iPhone = t.iPhone;
    d.iPhone6P = t.iPhone6P;
    d.iPhone6 = t.iPhone6;
    d.iPhone5s = t.iPhone5s;
    d.iPhoneX = t.iPhoneX;
    d.appleSiMacEn = t.appleSiMacEn;
    d.screenScale = t.screenScale;
    d.screenMaxLength = t.screenMaxLength;
    d.phyMemInMB = t.phyMemInMB;
    return d;
}

}  // namespace vd
