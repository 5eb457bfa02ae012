#include "Korvane_System.h"

#include "GFS_pub_posix.h"
#include "GFX_pub.h"
#include "HWM_pub.h"
#include "TSK_pub.h"

namespace {

void no_op(void) {}

void HWM_pwrp(void) {
    HWM_pwr_on(HWM_SYSTEM);
}

} // namespace

namespace Korvane {

System::System(const UNI::String& fileSystemRoot) {
    start(fileSystemRoot);
}

System::~System() {
    while (!mModules.empty()) {
        mModules.back().mPowerDown();
        mModules.pop_back();
    }
}

void System::start(const UNI::String& fileSystemRoot) {
    powerUp(TSK_pwrp, TSK_init, TSK_pwrdn, "TSK");
    powerUp(GFS_pwrp, no_op, GFS_pwrdn, "GFS");
    mountFileSystem(fileSystemRoot);
    powerUp(HWM_pwrp, HWM_init, HWM_pwrdn, "HWM");
    powerUp(GFX_pwrp, GFX_init, GFX_pwrdn, "GFX");
    for (const Module& module : mModules) {
        module.mInit();
    }
}

void System::powerUp(Func pwrUp, Func init, Func pwrDown, const char* aName) {
    pwrUp();
    mModules.push_back(Module{init, pwrDown, aName});
}

void System::mountFileSystem(const UNI::String& fileSystemRoot) {
    // A root that cannot be opened or created leaves volume 0 unmounted;
    // opens on it then fail with "not mounted", which callers report.
    if (GFS_vol_mounted(0)) {
        GFS_unmount(0);
    }
    GFS_mount_posix(0, 0, fileSystemRoot.cString());
}

} // namespace Korvane
