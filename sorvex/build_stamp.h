// The program's build date and time as "Mmm dd yyyy hh:mm:ss": the compiler's, or the one the build
// gives for a reproducible build.
#pragma once

#ifdef ZV_BUILD_STAMP
#define ZV_BUILD_DATE_TIME ZV_BUILD_STAMP
#else
#define ZV_BUILD_DATE_TIME __DATE__ " " __TIME__
#endif
