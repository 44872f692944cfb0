// SPDX-License-Identifier: MIT
// Xlib, loaded only once a window is open on an X server, for what SDL does not tell about
// it. Kept apart from sdl_library.h because Xlib's headers define names (Display, None,
// Success ...) that the other window files must not see.
#pragma once

#include <X11/Xlib.h>

namespace pel {

// Every Xlib function the window uses.
#define PEL_XLIB_FUNCTIONS(F) \
  F(XFree) F(XGetWindowProperty) F(XInternAtom) F(XSetErrorHandler) F(XSync)

struct XlibLibrary {
#define PEL_XLIB_ENTRY(name) decltype(&::name) name = nullptr;
  PEL_XLIB_FUNCTIONS(PEL_XLIB_ENTRY)
#undef PEL_XLIB_ENTRY
};

// Loads Xlib the first time and returns its functions; nullptr when it cannot be loaded.
const XlibLibrary* load_xlib();

}  // namespace pel
