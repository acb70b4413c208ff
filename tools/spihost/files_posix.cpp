/*
 * Implements the POSIX file helpers. OpenInput fills an Input from a path, or from descriptor 0
 * for "-". ReadInput and RewindInput then work on the descriptor kept in Input::handle, and
 * CloseInput ends it. IdOf turns stat results into the FileId values that IdentifyPath and the
 * standard-stream queries return. The folder helpers create nested folders and list one folder's
 * entries sorted by name.
 */
#include "tools/spihost/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Device and inode together name one file. The stream flag is set for character devices, FIFOs and
// sockets.
FileId IdOf(const struct stat& status) {
  FileId id;
  id.volume = static_cast<uint64_t>(status.st_dev);
  id.index = static_cast<uint64_t>(status.st_ino);
  id.known = true;
  id.stream = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  return id;
}

int Descriptor(const Input& input) {
  return static_cast<int>(input.handle);
}

}  // namespace

bool OpenInput(const std::string& name, Input* input, std::string* why) {
  *input = Input{};
  input->name = name;
  // Stays 0 for "-", so the fstat below looks at standard input without opening anything.
  int fd = 0;
  if (name != "-") {
    // open is retried when a signal interrupts it, so only a real failure reaches why.
    do {
      fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *why = LastSystemError();
      return false;
    }
  }
  struct stat status;
  bool usable = fstat(fd, &status) == 0;
  // A folder opens read-only on POSIX, so it is refused here, with EISDIR set for LastSystemError
  // to word.
  if (usable && S_ISDIR(status.st_mode)) {
    usable = false;
    errno = EISDIR;
  }
  if (!usable) {
    *why = LastSystemError();
    // Descriptor 0 is standard input's and is left open.
    if (fd != 0) close(fd);
    return false;
  }
  input->handle = fd;
  input->id = IdOf(status);
  // Standard input is read from where it stands, to its end, as every filter does.
  input->regular = S_ISREG(status.st_mode) && name != "-";
  // Size and modification time are kept only for a regular named file. For a pipe or "-", size
  // stays 0 and modified.known is false.
  input->size = input->regular ? static_cast<uint64_t>(status.st_size) : 0;
  input->modified.seconds = status.st_mtim.tv_sec;
  input->modified.nanoseconds = status.st_mtim.tv_nsec;
  input->modified.known = input->regular;
  return true;
}

void CloseInput(Input* input) {
  // Neither standard input's 0 nor an already-closed -1 is closed, and resetting to -1 means a
  // second call closes nothing.
  if (input->handle > 0) close(Descriptor(*input));
  input->handle = -1;
}

bool RewindInput(Input* input) {
  // True only when the offset lands at 0. On a pipe lseek fails, so the caller learns the input
  // cannot be read again.
  return lseek(Descriptor(*input), 0, SEEK_SET) == 0;
}

bool ReadInput(Input* input, unsigned char* buffer, size_t want, size_t* got) {
  *got = 0;
  // Short reads are joined until want bytes arrive or read returns 0. Example: want 4096 from a
  // pipe that gives 1000 and then ends yields got 1000 and true.
  while (*got < want) {
    ssize_t n = read(Descriptor(*input), buffer + *got, want - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

bool IdentifyPath(const std::string& path, FileId* id) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  *id = IdOf(status);
  return true;
}

FileId StandardInputId() {
  struct stat status;
  if (fstat(0, &status) != 0) return FileId{};
  return IdOf(status);
}

FileId StandardOutputId() {
  struct stat status;
  if (fstat(1, &status) != 0) return FileId{};
  return IdOf(status);
}

std::string LastSystemError() {
  return strerror(errno);
}

bool IsTerminal(int stream) {
  return isatty(stream) != 0;
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MakeFolders(const std::string& path, std::string* why) {
  if (path.empty() || IsFolder(path)) return true;
  // Searching from size - 2 skips a trailing slash. For "a/b/", the slash found is at index 1, so
  // the parent is "a".
  const size_t slash = path.find_last_of('/', path.size() - 2);
  // slash > 0 stops at the root. In "/x" the slash is at 0, so "/x" is made directly.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), why)) {
    return false;
  }
  // Another job may make it at the same moment.
  if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path))) return true;
  if (errno == EEXIST) errno = ENOTDIR;  // a file stands where the folder would
  *why = LastSystemError();
  return false;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, std::string* why) {
  entries->clear();
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) {
    *why = LastSystemError();
    return false;
  }
  const std::string base = path.back() == '/' ? path : path + "/";
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    // lstat is used, so a symbolic link to a folder is not counted as a folder and is not walked
    // into.
    const bool folderItself = lstat((base + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    entries->push_back(FolderEntry{name, folderItself});
  }
  closedir(folder);
  // readdir's order is the file system's, and sorting by name gives the same listing on every run.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}
