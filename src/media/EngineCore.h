#pragma once
// Process-wide machinery shared by every player: the bounded pool that opens files, the
// bounded set of decode slots, the registry of engine threads that shutdown() joins, and the
// way workers hand results back to the GUI thread. Internal to the engine.

#include <QThreadPool>

#include <cstdint>
#include <functional>

namespace EngineCore {

// The pool that opens and probes files. Bounded; shared by every player.
QThreadPool *openPool();

// An open that hangs in the kernel (a share that stopped answering) holds its pool thread until
// the read returns. While an open is that slow the pool has one thread more, so other files
// still open; the open gives the thread back when it ends. One pair of calls per slow open.
void lendOpenThread();
void returnOpenThread();

// Runs fn on the application's main thread through its event loop. Safe from any thread. After
// shutdown() the call is dropped.
void postToGui(std::function<void()> fn);

// Starts a detached engine thread running fn, registered so shutdown() can wait for it.
// Returns false (and does not run fn) once the engine is shutting down.
bool startThread(std::function<void()> fn);

// Called by QThread-based engine threads so shutdown() also waits for them.
void threadStarted();
void threadFinished();

// True once shutdown() has begun: every engine loop leaves as soon as it sees it.
bool isShuttingDown();

// Decode slots. A "light" session (a player with neither sound output nor audio tap, such as a
// thumbnail probe) waits for one of a few shared slots, so a board probing a hundred pads keeps
// its memory and threads bounded; players that make sound or feed a meter never wait behind
// them. onGranted runs on the thread that frees a slot, or at once when one is free.
using SlotTicket = std::uint64_t;
SlotTicket requestSlot(bool light, std::function<void()> onGranted);
// Withdraws a request that has not been granted yet; false when it already was.
bool cancelSlot(SlotTicket ticket);
void releaseSlot(bool light);
int lightSlotLimit();

// Blocks until every engine thread has finished or timeoutMs have passed.
bool shutdown(int timeoutMs);

} // namespace EngineCore
