// What the project's tools and libraries share, header-only: byte fields read by shifting
// bytes, numbers as people read sizes, the words for a file that is not a QLM image, and on
// Windows the system's texts in UTF-8.
//
// The QLM format itself is libqlm's (lib/include/qlm.h); nothing here reads it.
#ifndef SPIQLM_COMMON_COMMON_H
#define SPIQLM_COMMON_COMMON_H

#include <stdint.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

// Fields of files, wherever they sit: little-endian in BMP and PE files, big-endian in PNG.
inline uint32_t LittleU16(const unsigned char* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

inline uint32_t LittleU32(const unsigned char* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline uint32_t BigU16(const unsigned char* at) {
  return uint32_t(at[0]) << 8 | uint32_t(at[1]);
}

inline uint32_t BigU32(const unsigned char* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// 1234567 as "1,234,567".
inline std::string Thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// A picture's sides as messages show them: "4,000 x 3,000".
inline std::string Sides(uint64_t width, uint64_t height) {
  return Thousands(width) + " x " + Thousands(height);
}

// Why a file is not the QLM image it starts like, as spihost, the gdk-pixbuf loader and the Qt
// plug-in all say it.
inline std::string Counted(uint64_t count, const char* one, const char* many) {
  return Thousands(count) + " " + (count == 1 ? one : many);
}
// "file is 3 bytes; a QLM image has at least its 4-byte header"
inline std::string NoQlmHeaderWords(uint64_t size) {
  return "file is " + Counted(size, "byte", "bytes") +
         "; a QLM image has at least its 4-byte header";
}
// "header says 513 x 1; the largest is 512 x 512"
inline std::string QlmSidesWords(uint64_t width, uint64_t height) {
  return "header says " + Sides(width, height) + "; the largest is 512 x 512";
}
// "file is 43 bytes; a 5 x 4 QLM image is 44 bytes (truncated)", or "(1 byte too many)".
inline std::string QlmSizeWords(uint64_t width, uint64_t height, uint64_t size, uint64_t exact) {
  const std::string off =
      size < exact ? "truncated" : Counted(size - exact, "byte", "bytes") + " too many";
  return "file is " + Counted(size, "byte", "bytes") + "; a " + Sides(width, height) +
         " QLM image is " + Counted(exact, "byte", "bytes") + " (" + off + ")";
}

#ifdef _WIN32
// UTF-16 to UTF-8, the encoding of every name and message of the tools.
inline std::string Narrow(const std::wstring& wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], length, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

// The system's text for an error code or an HRESULT, without the full stop and line break that
// end it; empty when it has none.
inline std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? Narrow(std::wstring(text, length)) : "";
  if (text != nullptr) LocalFree(text);
  // Ours go on after the system's sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// The same, or the bare number when the system has no text for it.
inline std::string SystemError(DWORD code) {
  std::string text = SystemText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}
#endif

#endif  // SPIQLM_COMMON_COMMON_H
