// No include guard: read once at the end of each umbrella header; gives back the macros
// x11_words_begin.h put aside.
#pragma pop_macro("True")
#pragma pop_macro("Success")
#pragma pop_macro("Status")
#pragma pop_macro("None")
#pragma pop_macro("False")
#pragma pop_macro("Bool")
#pragma pop_macro("Always")
