#pragma once

// The conversion window as a part of plotwane of its own (window_part.cpp), loaded at run time
// only when a window is to open: the terminal converter starts without the toolkit and X11.
// Its file is found where the program finds its libraries.

inline constexpr char k_window_part_file[] = "plotwane_window.so";
inline constexpr char k_window_part_entry[] = "plotwane_window_main";

// Runs the conversion window until it is closed, status set to the program's exit status;
// false, without a window, when no display can be opened.
using Window_Part_Main = bool (*)(int* status);
