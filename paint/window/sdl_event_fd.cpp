// SPDX-License-Identifier: MIT
// Kept apart from the rest because the window system's own headers come in with it.
#include "sdl_event_fd.h"

#include <SDL_syswm.h>

#include <type_traits>

#include "sdl_library.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>

#include "xlib_library.h"
#endif

namespace pel {
namespace {

static_assert(
    std::is_same_v<decltype(SdlLibrary::SDL_GetWindowWMInfo), decltype(&::SDL_GetWindowWMInfo)>);

#if defined(SDL_VIDEO_DRIVER_X11)
bool x11_display_of(SDL_Window* window, Display*& display) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl().SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  return true;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

// The watched window, and whether it is gone. Xlib calls its error handler with no context.
Display* watched_display = nullptr;
Window watched_window = None;
bool watched_window_gone = false;
XErrorHandler error_handler_before = nullptr;

int note_error(Display* display, XErrorEvent* error) {
  if (watched_window != None && (watched_window_gone || error->resourceid == watched_window)) {
    watched_window_gone = true;  // whatever SDL still asks of it, the window is gone
    return 0;
  }
  return error_handler_before != nullptr ? error_handler_before(display, error) : 0;
}

// The values of a property of 32-bit items (windows, atoms), up to `limit` of them.
template <typename Item, typename Use>
void read_items(const XlibLibrary* xlib, Display* display, Window window, Atom property, Atom type,
                long limit, Use use) {
  Atom found_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (xlib->XGetWindowProperty(display, window, property, 0, limit, False, type, &found_type,
                               &format, &count, &after, &data) == Success &&
      found_type == type && format == 32) {
    // Xlib hands 32-bit items back as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) use(static_cast<Item>(items[i]));
  }
  if (data != nullptr) xlib->XFree(data);
}

Window window_named_by(const XlibLibrary* xlib, Display* display, Window window, Atom property) {
  Window named = None;
  read_items<Window>(xlib, display, window, property, XA_WINDOW, 1, [&](Window w) { named = w; });
  return named;
}
#endif

}  // namespace

int window_event_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  if (x11_display_of(window, display)) return ConnectionNumber(display);
#else
  (void)window;
#endif
  return -1;
}

bool window_manager_fills_screen(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  if (!x11_display_of(window, display)) return true;  // other window systems always do
  const XlibLibrary* xlib = load_xlib();
  if (xlib == nullptr) return false;  // nothing to ask the server with: assume the worst
  const Window root = DefaultRootWindow(display);
  const Atom check = xlib->XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // A manager names a window of its own on the root window, and that window names itself.
  // One that has gone leaves the name behind, of a window that no longer exists: the error
  // this gives is expected, not a fault.
  xlib->XSync(display, False);
  XErrorHandler previous = xlib->XSetErrorHandler(ignore_error);
  const Window manager = window_named_by(xlib, display, root, check);
  const bool running = manager != None && window_named_by(xlib, display, manager, check) == manager;
  xlib->XSync(display, False);
  xlib->XSetErrorHandler(previous);
  if (!running) return false;
  const Atom full_screen = xlib->XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  bool supported = false;
  read_items<Atom>(xlib, display, root, xlib->XInternAtom(display, "_NET_SUPPORTED", False),
                   XA_ATOM, 4096, [&](Atom a) { supported = supported || a == full_screen; });
  return supported;
#else
  (void)window;
  return true;
#endif
}

void watch_for_window_destroyed(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl().SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  const XlibLibrary* xlib = load_xlib();
  if (xlib == nullptr) return;  // nothing to watch with
  watched_display = info.info.x11.display;
  watched_window = info.info.x11.window;
  watched_window_gone = false;
  XErrorHandler before = xlib->XSetErrorHandler(note_error);
  if (before != note_error) error_handler_before = before;
  sdl().SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
  (void)window;
#endif
}

bool window_destroyed(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type == SDL_SYSWMEVENT && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && watched_window != None &&
        x.xdestroywindow.window == watched_window) {
      watched_window_gone = true;
    }
  }
#else
  (void)event;
#endif
  return window_destroyed();
}

bool window_destroyed() {
#if defined(SDL_VIDEO_DRIVER_X11)
  return watched_window_gone;
#else
  return false;
#endif
}

void settle_destroyed_window() {
#if defined(SDL_VIDEO_DRIVER_X11)
  // A display is watched only once Xlib was loaded: this finds it loaded.
  const XlibLibrary* xlib = watched_display != nullptr ? load_xlib() : nullptr;
  if (xlib != nullptr) xlib->XSync(watched_display, False);
  watched_display = nullptr;
  watched_window = None;
#endif
}

}  // namespace pel
