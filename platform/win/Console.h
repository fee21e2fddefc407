#pragma once
// What the console programs may ask of their standard streams. A console program that waits for a key
// must first know that a person can press one: under a test harness or a batch run its standard input
// is a pipe that may stay open and silent for ever.

namespace win {

// True when standard input is an interactive terminal.
bool IsStdInTerminal();

// One key from standard input, neither echoed nor waiting for a line end when standard input is a
// terminal; the byte read, or -1 at the end of input.
int ReadKeyNoEcho();

} // namespace win
