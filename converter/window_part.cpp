#include "converter/window_part.h"

#include <cstdio>

#include "converter/window_host.h"

extern "C" __attribute__((visibility("default"))) bool plotwane_window_main(int* status)
{
    static_assert(sizeof(&plotwane_window_main) == sizeof(Window_Part_Main));
    if (!display_available()) return false;
    // Nothing is thrown into the program that loaded the part.
    try {
        *status = run_window_dialog();
    } catch (...) {
        std::fputs("plotwane: the conversion window stopped on an error\n", stderr);
        *status = 1;
    }
    return true;
}
