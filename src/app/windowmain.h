// The window's program, in the library that the console opens when the
// arguments ask for the window (src/app/CMakeLists.txt): the one name that
// library gives on. Its arguments are main()'s; it returns the exit status.
#pragma once

#define SETTLEMENT_WINDOW_MAIN "settlement_console_window_main"

extern "C" __attribute__((visibility("default"))) int settlement_console_window_main(int argc, char *argv[]);
