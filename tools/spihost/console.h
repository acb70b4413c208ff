// What spihost says: results on standard output, every write checked and flushed as it is
// made, so a log cut short by a stop holds every line up to it; failures, notes and the one
// progress line on standard error. Any thread may print; each call's lines stay together.
#ifndef SPIQLM_TOOLS_SPIHOST_CONSOLE_H
#define SPIQLM_TOOLS_SPIHOST_CONSOLE_H

#include <stddef.h>

#include <functional>
#include <string>

#include "tools/spihost/result.h"
#include "winapi/winapi.h"

// printf to standard output; a failed write is remembered for FinishStandardOutput.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `text` on standard output as Print writes it, then `printed` called while the console is
// still held: a stop, which takes the console for good, comes wholly before both or after both.
void PrintThen(const std::string& text, const std::function<void()>& printed);

// Flushes standard output. False, with a message on standard error, when anything written to
// it was lost (a full disk, a closed pipe).
bool FinishStandardOutput();

// Says a failed Result on standard error, "spihost: SUBJECT: WHY", and returns its exit code;
// a successful one says nothing and returns 0.
int Report(const Result& result);

// "spihost: SUBJECT: TEXT" on standard error, for what is worth knowing but no failure.
void Note(const std::string& subject, const std::string& text);

// The progress line on standard error, when `visible` (a terminal, and not -q): "37 of 264:
// NAME", and while a decode runs alone its percentage. It is cleared before anything else is
// printed and drawn again after, and erased at the end.
void StartProgress(size_t total, bool visible, bool percentages);
void ProgressAt(size_t number, const std::string& name);
void EndProgress();

// The progress callback handed to the plug-in: it answers non-zero once a stop has begun, and
// never waits for the console meanwhile.
int WINAPI OnProgress(int numerator, int denominator, LONG_PTR lData);

// A name as messages show it: its control characters (a newline in a file's name) escaped as
// \n, \t or \xHH, so each message stays one line.
std::string Shown(const std::string& name);

// An input as messages name it: Shown, and "standard input" for "-".
std::string Label(const std::string& name);

// A JSON string of `text`, quoted and escaped; bytes that are not UTF-8 become \udcXX, as
// Python's surrogateescape reads them.
std::string JsonString(const std::string& text);

// For a stop: takes the console for good, so nothing else is printed, and ends an open
// progress line; then says `text` as it stands.
void TakeConsoleForStop();
void SayForStop(const std::string& text);
// For a stop, holding the console: `text` on standard output.
void SayOutputForStop(const std::string& text);

#endif  // SPIQLM_TOOLS_SPIHOST_CONSOLE_H
