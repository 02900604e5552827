/*
 * Holds the storage for the shared mouse-press state.
 */
#include "controls/sharedmodule.h"

namespace SharedModule {

CGPoint MouseDownLoc;
Variant MouseDownTag;

} // namespace SharedModule
