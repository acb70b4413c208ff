// The little of threads spihost needs, alike on every system: a lock, and running a body on
// several threads. On Windows they are the system's own: the cross compiler's C++ library
// there has no std::thread nor std::mutex.
#ifndef SPIQLM_TOOLS_SPIHOST_THREADS_H
#define SPIQLM_TOOLS_SPIHOST_THREADS_H

#include <stddef.h>

#include <functional>
#include <memory>

// A lock the thread that holds it may take again.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Holds a Lock for its scope; or, made with kTry, only when it was free (held()).
class Locked {
 public:
  enum Try { kTry };
  explicit Locked(Lock& lock) : lock_(lock), held_(true) { lock_.lock(); }
  Locked(Lock& lock, Try) : lock_(lock), held_(lock.try_lock()) {}
  ~Locked() {
    if (held_) lock_.unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  bool held() const { return held_; }

 private:
  Lock& lock_;
  bool held_;
};

// Runs `body` on `count` threads at once, and returns when all have.
void RunOnThreads(size_t count, const std::function<void()>& body);

// Starts `body` on a thread of its own, left to run until the process ends.
void StartThread(const std::function<void()>& body);

void SleepMilliseconds(unsigned milliseconds);

#endif  // SPIQLM_TOOLS_SPIHOST_THREADS_H
