/*
 * Gives spihost a lock that its holder may take again, a way to run one body on several threads
 * and wait for them all, a detached thread and a sleep. On Windows these are built on Win32 calls,
 * and elsewhere on the C++ thread library. Lock keeps its system object behind Handle, so the
 * header needs neither platform's headers.
 */
#include "tools/spihost/threads.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <mutex>
#include <thread>
#endif

#ifdef _WIN32
struct Lock::Handle {
  CRITICAL_SECTION section;
};

Lock::Lock() : handle_(new Handle) {
  InitializeCriticalSection(&handle_->section);
}
Lock::~Lock() {
  DeleteCriticalSection(&handle_->section);
}
void Lock::lock() {
  EnterCriticalSection(&handle_->section);
}
void Lock::unlock() {
  LeaveCriticalSection(&handle_->section);
}
bool Lock::try_lock() {
  return TryEnterCriticalSection(&handle_->section) != FALSE;
}

namespace {

// CreateThread passes a single pointer, here the std::function to call; the thread's exit code is
// always 0.
DWORD WINAPI RunBody(LPVOID body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

void RunOnThreads(size_t count, const std::function<void()>& body) {
  // Every thread gets the address of this one copy, which stays alive until all threads are waited
  // for below.
  std::function<void()> shared = body;
  std::vector<HANDLE> threads;
  for (size_t i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, RunBody, &shared, 0, nullptr);
    // Without a thread of its own, the body runs here: slower, never less.
    if (thread == nullptr) {
      shared();
      continue;
    }
    threads.push_back(thread);
  }
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

void StartThread(const std::function<void()>& body) {
  HANDLE thread = CreateThread(nullptr, 0, RunBody, new std::function<void()>(body), 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

void SleepMilliseconds(unsigned milliseconds) {
  Sleep(milliseconds);
}
#else
struct Lock::Handle {
  std::recursive_mutex mutex;
};

Lock::Lock() : handle_(new Handle) {}
Lock::~Lock() = default;
void Lock::lock() {
  handle_->mutex.lock();
}
void Lock::unlock() {
  handle_->mutex.unlock();
}
bool Lock::try_lock() {
  return handle_->mutex.try_lock();
}

void RunOnThreads(size_t count, const std::function<void()>& body) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) threads.emplace_back(body);
  for (std::thread& thread : threads) thread.join();
}

void StartThread(const std::function<void()>& body) {
  std::thread(body).detach();
}

void SleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
#endif
