#pragma once

// The desktop API's macros, for the code written against that API. Kept out of the public
// headers: a host that includes them with its window system's headers (X11 has its own
// True, False and Success) would meet them in every file.

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// The calling-convention markers have no meaning on this platform.
#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
