/*
 * Roots the store's directory paths at the sandbox's Documents directory.
 */
#include "store/StoreDirs.h"

#include "platform/foundation/Sandbox.h"

namespace vd {

StoreDirs StoreDirs::standard() {
    return StoreDirs{platform::sandbox::documentsDirectory()};
}

}  // namespace vd
