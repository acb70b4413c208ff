#include "tools/spihost/interrupt.h"

#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include "tools/spihost/console.h"
#include "tools/spihost/exit_codes.h"
#include "tools/spihost/files.h"
#include "tools/spihost/threads.h"

namespace {

// What one thread is at: its input and the temporary file it writes. Guarded by stop_guard.
struct Slot {
  std::string work;       // the input; empty for none
  std::string temporary;  // empty for none
  bool writing = false;   // bytes of its output reached their place
  std::string done;       // its line for the output, until printed
};

std::atomic<int> pending_signal{0};
std::atomic<int> cancellable{0};  // decodes in progress
// Held by whoever makes, registers or renames a temporary file, and for good by a stop.
Lock stop_guard;
std::vector<Slot*>* slots = nullptr;  // every thread's, never freed: a stop may read any
thread_local Slot* my_slot = nullptr;

Slot& MySlot() {
  if (my_slot == nullptr) {
    Locked locked(stop_guard);
    if (slots == nullptr) slots = new std::vector<Slot*>;
    my_slot = new Slot;
    slots->push_back(my_slot);
  }
  return *my_slot;
}

void RemoveFile(const std::string& path) {
#ifdef _WIN32
  DeleteFileW(Widen(path).c_str());
#else
  unlink(path.c_str());
#endif
}

// Steps 1 to 3 of a stop; the caller then ends the process.
void Stop(int number) {
  int none = 0;
  if (!pending_signal.compare_exchange_strong(none, number)) return;
  // From here progress callbacks cancel without printing, so the console can be taken.
  TakeConsoleForStop();
  while (cancellable.load() != 0) SleepMilliseconds(2);
  stop_guard.lock();  // never released: the process ends holding it
  std::string said, done;
  for (const Slot* slot : slots != nullptr ? *slots : std::vector<Slot*>{}) {
    if (slot->writing) done += slot->done;
    if (!slot->temporary.empty()) RemoveFile(slot->temporary);
    if (!slot->work.empty() && !slot->writing) {
      said += "spihost: " + slot->work + ": interrupted; nothing written\n";
    }
  }
  SayOutputForStop(done);
  SayForStop(said);
}

#ifdef _WIN32
int SignalFor(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : 1 /* SIGHUP */;
}

// Runs on a thread the system starts for it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  const int number = SignalFor(event);
  Stop(number);
  ExitProcess(static_cast<UINT>(kExitSignalBase + number));
}
#else
[[noreturn]] void EndBy(int number) {
  signal(number, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, number);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(number);
  _exit(kExitSignalBase + number);  // only if the signal did not end the process
}
#endif

}  // namespace

void InstallInterruptHandlers() {
  MySlot();
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  sigset_t taken;
  sigemptyset(&taken);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&taken, number);
  }
  // Held in this thread, and so in every thread started from it; only the waiting one takes them.
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  StartThread([taken] {
    int number = 0;
    while (sigwait(&taken, &number) != 0) {
    }
    Stop(number);
    EndBy(number);
  });
#endif
}

void SetWorkName(const std::string& name) {
  Slot& slot = MySlot();
  Locked locked(stop_guard);
  // Once a stop has begun, what each thread was at stays for it to say.
  if (StopPending()) return;
  slot.work = name;
  slot.writing = false;
}

void NoteWriting() {
  Slot& slot = MySlot();
  Locked locked(stop_guard);
  slot.writing = true;
}

void HoldInterrupts() {
  MySlot();
  stop_guard.lock();
}

void ReleaseInterrupts() {
  stop_guard.unlock();
}

bool StopPending() {
  return pending_signal.load() != 0;
}

void SetTemporaryFile(const std::string& path) {
  MySlot().temporary = path;
}

void BeginCancellable() {
  cancellable.fetch_add(1);
}

void EndCancellable() {
  cancellable.fetch_sub(1);
}

int PendingSignal() {
  return pending_signal.load();
}

void SetDoneLine(const std::string& line) {
  Slot& slot = MySlot();
  Locked locked(stop_guard);
  slot.done = line;
}
