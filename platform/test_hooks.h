#pragma once

// Overrides of what the system reports, for tests that need another system version or
// language. Hosts have no use for them; the umbrella headers leave this one out.

#include "platform/platform_api.h"
#include "platform/system.h"

// Replaces what GetVersionExA reports; NULL restores the default.
PLATFORM_API void platform_set_version(const OSVERSIONINFOA* info);
// Replaces the language GetSystemDefaultLangID reports.
PLATFORM_API void platform_set_language_id(LANGID id);
// Every code page converter opened from here on fails with errno `error` (ENOMEM, EMFILE...),
// as the system's would short of memory; 0 restores them.
PLATFORM_API void platform_fail_code_page_converters(int error);
