// No include guard: read once at the start of each umbrella header, paired with
// x11_words_end.h at its end.
//
// X11's <X11/X.h> and <X11/Xlib.h> define these words as macros, and a host that opens
// windows includes them too, often first: the kernel's own names of those words are read
// without them, and the host's macros are back afterwards.
#pragma push_macro("Always")
#undef Always
#pragma push_macro("Bool")
#undef Bool
#pragma push_macro("False")
#undef False
#pragma push_macro("None")
#undef None
#pragma push_macro("Status")
#undef Status
#pragma push_macro("Success")
#undef Success
#pragma push_macro("True")
#undef True
