#include "tools/spihost/console.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tools/spihost/files.h"
#include "tools/spihost/interrupt.h"
#include "tools/spihost/threads.h"

namespace {

Lock console_guard;         // everything below
std::string stdout_error;   // the system's text for the first failed write
bool line_visible = false;  // a progress line is wanted
bool line_percentages = false;
std::string line_text;  // the progress line as drawn; empty when none is on the screen
size_t line_total = 0;
size_t line_number = 0;
std::string line_name;
int line_percent = -1;  // -1: no decode's percentage on it

void WriteError(const std::string& text) {
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

// Takes the progress line off the screen, so other lines start at the left.
void ClearLine() {
  if (line_text.empty()) return;
  WriteError("\r" + std::string(line_text.size(), ' ') + "\r");
  line_text.clear();
}

void DrawLine() {
  if (!line_visible || line_number == 0) return;
  std::string text =
      std::to_string(line_number) + " of " + std::to_string(line_total) + ": " + line_name;
  if (line_percent >= 0) text += " " + std::to_string(line_percent) + "%";
  const size_t cleared = line_text.size() > text.size() ? line_text.size() - text.size() : 0;
  WriteError("\r" + text + std::string(cleared, ' ') + std::string(cleared, '\b'));
  line_text = text;
}

// Clears what the system last said, so a failure's own text is known.
void StartWrite() {
  errno = 0;
#ifdef _WIN32
  SetLastError(0);
#endif
}

void NoteStdoutError() {
  if (!stdout_error.empty()) return;
#ifdef _WIN32
  // The C library keeps no errno for some failed writes; the system's own error is there.
  if (GetLastError() != 0) {
    stdout_error = LastSystemError();
    return;
  }
#endif
  stdout_error = errno != 0 ? strerror(errno) : "write error";
}

// Writes `text` to standard output and flushes it; the caller holds the console.
void WriteOutputText(const std::string& text) {
#ifdef _WIN32
  // Through the system's own call, whose failure says why: the C library's keeps no reason
  // for a full disk. Whatever the library holds goes first.
  fflush(stdout);
  DWORD written = 0;
  SetLastError(0);
  if (!text.empty() && (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
                                   static_cast<DWORD>(text.size()), &written, nullptr) ||
                        written != static_cast<DWORD>(text.size()))) {
    NoteStdoutError();
  }
#else
  StartWrite();
  if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) NoteStdoutError();
#endif
}

}  // namespace

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) vsnprintf(&text[0], text.size(), format, again);
  va_end(again);
  va_end(arguments);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  PrintThen(text, [] {});
}

void PrintThen(const std::string& text, const std::function<void()>& printed) {
  Locked locked(console_guard);
  ClearLine();
  WriteOutputText(text);
  printed();
  DrawLine();
}

void SayOutputForStop(const std::string& text) {
  WriteOutputText(text);
}

bool FinishStandardOutput() {
  Locked locked(console_guard);
  StartWrite();
  if (fflush(stdout) != 0 || ferror(stdout)) NoteStdoutError();
  if (stdout_error.empty()) return true;
  fprintf(stderr, "spihost: standard output: cannot write: %s\n", stdout_error.c_str());
  return false;
}

int Report(const Result& result) {
  if (result.ok()) return kExitOk;
  Locked locked(console_guard);
  ClearLine();
  WriteError("spihost: " + Label(result.subject) + ": " + result.why + "\n");
  DrawLine();
  return result.exit;
}

void Note(const std::string& subject, const std::string& text) {
  Locked locked(console_guard);
  ClearLine();
  WriteError("spihost: " + Label(subject) + ": " + text + "\n");
  DrawLine();
}

void StartProgress(size_t total, bool visible, bool percentages) {
  Locked locked(console_guard);
  line_visible = visible;
  line_percentages = percentages;
  line_total = total;
  line_number = 0;
  line_percent = -1;
}

void ProgressAt(size_t number, const std::string& name) {
  Locked locked(console_guard);
  line_number = number;
  line_name = name;
  line_percent = -1;
  DrawLine();
}

void EndProgress() {
  Locked locked(console_guard);
  ClearLine();
  line_visible = false;
}

int WINAPI OnProgress(int numerator, int denominator, LONG_PTR /*lData*/) {
  if (PendingSignal() != 0) return 1;
  // Never waits: a stop may hold the console while this decode has yet to return.
  Locked locked(console_guard, Locked::kTry);
  if (!locked.held() || !line_visible || !line_percentages) return 0;
  const int percent = denominator > 0 ? (numerator + 1) * 100 / denominator : 100;
  if (percent != line_percent) {
    line_percent = percent;
    DrawLine();
  }
  return 0;
}

namespace {

std::string Hex(const char* form, unsigned value) {
  char text[16];
  snprintf(text, sizeof text, form, value);
  return text;
}

// The length of the UTF-8 character at `at`, or 0 where the bytes are not one.
size_t Utf8Length(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80                   ? 1
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string Label(const std::string& name) {
  return name == "-" ? "standard input" : Shown(name);
}

std::string Shown(const std::string& name) {
  std::string shown;
  for (char c : name) {
    const unsigned value = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (value < 0x20 || value == 0x7F) {
      shown += Hex("\\x%02X", value);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned value = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      json += Hex("\\udc%02x", value);
      ++at;
      continue;
    }
    if (value == '"' || value == '\\') {
      json += std::string("\\") + char(value);
    } else if (value < 0x20 || value == 0x7F) {
      json += Hex("\\u%04x", value);
    } else {
      json += text.substr(at, length);
    }
    at += length;
  }
  return json + "\"";
}

void TakeConsoleForStop() {
  console_guard.lock();  // never released: the process ends holding it
  // The line stays, ended, so what was at work when the stop came shows.
  if (!line_text.empty()) WriteError("\n");
  line_text.clear();
}

void SayForStop(const std::string& text) {
  WriteError(text);
}
