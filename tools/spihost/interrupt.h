// What spihost does when it is told to stop: SIGINT (Ctrl-C), SIGTERM and SIGHUP, or a console
// Ctrl-C, Ctrl-Break or close on Windows.
//
// The signals are taken by a thread of their own (the console's handler thread on Windows),
// never in the middle of other code, so stopping may lock, wait and allocate like any code. A
// stop:
//   1. is recorded: the progress callback answers non-zero from then on, so each decode in
//      progress cancels through the plug-in's own path, and no new output may be begun or
//      renamed into place;
//   2. waits for every decode in progress to return;
//   3. removes every temporary output file being written, ends an open progress line and says
//      "spihost: NAME: interrupted; nothing written" for each input at work whose output has
//      not begun to reach its place;
//   4. ends the process by the same signal, so a shell reports 128 plus its number (130 for
//      Ctrl-C) and stops a loop it runs; on Windows it exits with that number.
//
// Each thread that works on an input says so (SetWorkName) in a slot of its own.
#ifndef SPIQLM_TOOLS_SPIHOST_INTERRUPT_H
#define SPIQLM_TOOLS_SPIHOST_INTERRUPT_H

#include <string>

// Before any other thread starts.
void InstallInterruptHandlers();

// The input this thread works on: from here a stop says "NAME: interrupted; nothing written",
// until NoteWriting says that bytes reach the output. Empty: a stop says nothing of this thread
// (check, which writes nothing).
void SetWorkName(const std::string& name);
// Bytes of this thread's output reach their place (a file renamed into place, or written
// through): a stop no longer says "nothing written" of it.
void NoteWriting();

// Between these two no stop can begin its cleanup: for making a temporary file and registering
// it, and for renaming it into place. Inside, StopPending says whether one is under way, and
// then nothing new may be begun.
void HoldInterrupts();
void ReleaseInterrupts();
bool StopPending();

// The temporary file this thread writes, removed by a stop; empty for none. Called with the
// interrupts held.
void SetTemporaryFile(const std::string& path);

// The line this thread prints once its output is in place ("NAME: wrote OUTPUT ..."), set
// before the output is renamed or written there, and cleared ("") once printed or failed: a
// stop that comes between says it, so a log cut short by a stop still holds a line for every
// output written.
void SetDoneLine(const std::string& line);

// Around each call into the plug-in that a stop must let return first (a decode).
void BeginCancellable();
void EndCancellable();

// The signal received so far (0 for none).
int PendingSignal();

#endif  // SPIQLM_TOOLS_SPIHOST_INTERRUPT_H
