/*
 * Implements the Windows file helpers on HANDLEs stored as integers in Input::handle. Names arrive
 * in UTF-8 and are widened for the wide-character API, and Narrow turns found names back. AnsiName
 * tells whether a name survives the ANSI code page unchanged. OpenInput fills size, modification
 * time and identity for disk files only. IdOf reads the volume and index that make up a FileId,
 * with a fallback call for handles that refuse the first. The folder helpers accept both slash
 * kinds.
 */
#include "tools/spihost/files.h"

#include <string.h>
#include <windows.h>

#include <algorithm>

namespace {

// Recovers the HANDLE that OpenInput stored as an intptr_t.
HANDLE Handle(const Input& input) {
  return reinterpret_cast<HANDLE>(input.handle);
}

FileId IdOf(HANDLE file) {
  FileId id;
  // Pipes, consoles and character devices return an id with known false.
  if (GetFileType(file) != FILE_TYPE_DISK) return id;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information)) {
    id.volume = information.dwVolumeSerialNumber;
    // The high and low words are joined into one index. Example: high 1 and low 2 give 4294967298.
    id.index = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    id.known = true;
    return id;
  }
  // A handle without the right to read attributes, as a redirected standard output can be,
  // still tells its file's index, and Wine's tells no volume.
  FILE_ID_INFO fileId;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &fileId, sizeof fileId)) {
    // Only the first 8 bytes of the identifier fit the index.
    memcpy(&id.index, fileId.FileId.Identifier, sizeof id.index);
    id.volume = fileId.VolumeSerialNumber & 0xFFFFFFFFu;  // as the call above gives it
    id.noVolume = id.volume == 0;
    id.known = true;
  }
  return id;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  // Passing -1 makes the count include the terminating null. Any failure gives an empty name.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
  // Drops that null. Example: "abc" reports length 4 and ends as 3 characters.
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

bool AnsiName(const std::string& utf8, std::string* ansi) {
  std::wstring wide = Widen(utf8);
  BOOL lossy = FALSE;
  // WC_NO_BEST_FIT_CHARS keeps characters from being swapped for lookalikes, and lossy reports any
  // character with no ANSI form. Either case fails.
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                   nullptr, &lossy);
  if (length <= 0 || lossy) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &bytes[0], length, nullptr,
                      &lossy);
  // The way back must give the same name, or the plug-in would open another file.
  int back = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.c_str(), -1, nullptr, 0);
  // Sized at least 1, so &again[0] is valid even when back failed.
  std::wstring again(static_cast<size_t>(back > 0 ? back : 1), L'\0');
  if (back <= 0 || lossy ||
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.c_str(), -1, &again[0], back) <= 0) {
    return false;
  }
  again.resize(static_cast<size_t>(back - 1));
  if (again != wide) return false;
  // Drops the terminating null that length counted.
  bytes.resize(static_cast<size_t>(length - 1));
  *ansi = bytes;
  return true;
}

bool OpenInput(const std::string& name, Input* input, std::string* why) {
  *input = Input{};
  input->name = name;
  HANDLE file;
  if (name == "-") {
    // The process's own standard input handle. CloseInput skips it because the name is "-".
    file = GetStdHandle(STD_INPUT_HANDLE);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
      SetLastError(ERROR_INVALID_HANDLE);
      *why = LastSystemError();
      return false;
    }
  } else {
    // Checked first, so a folder is reported as "is a folder" rather than by CreateFileW's error.
    DWORD attributes = GetFileAttributesW(Widen(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *why = "is a folder";
      return false;
    }
    // The share flags let other programs keep writing, renaming or deleting the file while it is
    // read.
    file = CreateFileW(Widen(name).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *why = LastSystemError();
      return false;
    }
  }
  input->handle = reinterpret_cast<intptr_t>(file);
  // Standard input is read from where it stands, to its end, as every filter does.
  input->regular = GetFileType(file) == FILE_TYPE_DISK && name != "-";
  LARGE_INTEGER size;
  if (input->regular && GetFileSizeEx(file, &size)) input->size = uint64_t(size.QuadPart);
  FILETIME written;
  if (input->regular && GetFileTime(file, nullptr, nullptr, &written)) {
    // 100-nanosecond steps since 1601.
    const uint64_t steps = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    // Seconds are shifted from the FILETIME epoch to the Unix epoch. Example: steps
    // 116444736000000000 give 11644473600 - 11644473600 = 0.
    input->modified.seconds = int64_t(steps / 10000000u) - 11644473600LL;
    // The remainder counts 100-nanosecond steps. Example: 5 steps give 500 ns.
    input->modified.nanoseconds = int64_t(steps % 10000000u) * 100;
    input->modified.known = true;
  }
  input->id = IdOf(file);
  return true;
}

void CloseInput(Input* input) {
  // A handle from GetStdHandle belongs to the process, so standard input is never closed here.
  if (input->handle != -1 && input->name != "-") CloseHandle(Handle(*input));
  input->handle = -1;
}

bool RewindInput(Input* input) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  return SetFilePointerEx(Handle(*input), start, nullptr, FILE_BEGIN) != FALSE;
}

bool ReadInput(Input* input, unsigned char* buffer, size_t want, size_t* got) {
  *got = 0;
  while (*got < want) {
    // ReadFile takes a DWORD count, so each call asks for at most 1 GiB. Example: want 3 GiB takes
    // three calls.
    DWORD chunk = want - *got > 1u << 30 ? 1u << 30 : static_cast<DWORD>(want - *got);
    DWORD read = 0;
    if (!ReadFile(Handle(*input), buffer + *got, chunk, &read, nullptr)) {
      // The writer of a pipe closing it is its end, as on other systems.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return false;
    }
    // Zero bytes with success is the end of the file.
    if (read == 0) break;
    *got += read;
  }
  return true;
}

bool IdentifyPath(const std::string& path, FileId* id) {
  // No access rights are asked for. FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so folders
  // get ids as well.
  HANDLE file =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  *id = IdOf(file);
  CloseHandle(file);
  return true;
}

FileId StandardInputId() {
  return IdOf(GetStdHandle(STD_INPUT_HANDLE));
}

FileId StandardOutputId() {
  return IdOf(GetStdHandle(STD_OUTPUT_HANDLE));
}

std::string LastSystemError() {
  return SystemError(GetLastError());
}

bool IsTerminal(int stream) {
  // A console, not any character device as _isatty says: NUL and COM1 are no terminal.
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  DWORD mode = 0;
  // Any stream outside 0 to 2 is false before which is indexed.
  return stream >= 0 && stream <= 2 && GetConsoleMode(GetStdHandle(which[stream]), &mode) != 0;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeFolders(const std::string& path, std::string* why) {
  if (path.empty() || IsFolder(path)) return true;
  const size_t slash = path.find_last_of("/\\", path.size() - 2);
  // Not above a drive's root ("C:\\") or a share's.
  if (slash != std::string::npos && slash > 2 && !MakeFolders(path.substr(0, slash), why)) {
    return false;
  }
  // Another job may create the folder between IsFolder and here. ERROR_ALREADY_EXISTS counts as
  // success only if a folder now stands there.
  if (CreateDirectoryW(Widen(path).c_str(), nullptr) ||
      (GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path))) {
    return true;
  }
  *why = LastSystemError();
  return false;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, std::string* why) {
  entries->clear();
  const std::string base = path.back() == '/' || path.back() == '\\' ? path : path + "\\";
  WIN32_FIND_DATAW found;
  // The "*" pattern matches every entry in the folder.
  HANDLE search = FindFirstFileW(Widen(base + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    *why = LastSystemError();
    return false;
  }
  do {
    const std::string name = Narrow(found.cFileName);
    // In a do-while, continue jumps to the condition, so FindNextFileW still advances past "." and
    // "..".
    if (name == "." || name == "..") continue;
    // A junction or a link to a folder is not walked into.
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    entries->push_back(FolderEntry{name, folder});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // std::string compares bytes, so this is UTF-8 byte order, the same on every run and not
  // case-folded.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}
