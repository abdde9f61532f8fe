// Placeholder until the engine's thread management exists.
#include "MediaEngine.h"

namespace MediaEngine {
void raiseOpenFileLimit() {}
void shutdown(int) {}
} // namespace MediaEngine
