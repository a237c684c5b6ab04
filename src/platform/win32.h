// win32.h — the Win32 interface the demo is written against. On Windows that is
// the real one; elsewhere it is the platform layer's own declarations of the
// subset the demo calls (linux/win32.h), implemented by the files beside them.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // no min/max macros over std::min and std::max
#endif
#include <windows.h>
#else
#include "platform/linux/win32.h"
#endif
