#pragma once
// The windowed program's entry: the start-up checks, the settings from the command line, then the
// application and its message loop until the main window has closed. 1 after a normal close.

int OwlMain(int argc, char* argv[]);
