#pragma once
// Process-wide control of the media engine's threads and resources.
// Thread: GUI thread.

namespace MediaEngine {

// Raises the process's open-file limit towards its hard limit, so a large project's players
// do not run out of file descriptors. Called once at start-up.
void raiseOpenFileLimit();

// Routes FFmpeg's messages into the diagnostic log and raises the open-file limit. Called by
// the first player; harmless to call again.
void initialise();

// Stops every engine thread and joins it, waiting at most timeoutMs in all. Called by main
// before the diagnostic log's message handler is removed. Players must not be used afterwards.
bool shutdown(int timeoutMs = 3000); // false when a thread was still running at the deadline

} // namespace MediaEngine
