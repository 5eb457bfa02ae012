/*
 * Korvane_System.h - brings the platform modules up for the desktop program
 * and takes them down again.
 */
#ifndef KORVANE_SYSTEM_H
#define KORVANE_SYSTEM_H

#include <vector>

#include "UNI_String.h"

namespace Korvane {

class System {
public:
    typedef void (*Func)(void);

    struct Module {
        Func mInit;
        Func mPowerDown;
        const char* mName;
    };

    // Powers the task layer, the file system, the hardware module and the
    // graphics module up, in that order, with volume 0 on fileSystemRoot.
    explicit System(const UNI::String& fileSystemRoot);
    // Powers them down in reverse order.
    virtual ~System();

    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // (Re)mounts volume 0 on a host directory, creating it if missing.
    // Handles still open on the old volume read nothing from now on.
    void mountFileSystem(const UNI::String& fileSystemRoot);

    void start(const UNI::String& fileSystemRoot);
    void powerUp(Func pwrUp, Func init, Func pwrDown, const char* aName);

private:
    std::vector<Module> mModules;
};

} // namespace Korvane

#endif // KORVANE_SYSTEM_H
