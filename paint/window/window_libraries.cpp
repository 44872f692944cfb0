// SPDX-License-Identifier: MIT
// Loading the window system's libraries, each once, and filling their tables.
#include <dlfcn.h>

#include "sdl_library.h"
#include "xlib_library.h"

namespace pel {
namespace {

// The libraries by their run-time names, the ones their development packages link to.
constexpr const char* sdl_soname = "libSDL2-2.0.so.0";
constexpr const char* xlib_soname = "libX11.so.6";

// Opens the library and has fill() set the table from it; a library that lacks a function
// is closed again, leaving the table empty. One that loads stays to the end of the program.
template <class Table, class Fill>
bool load(const char* soname, Table& table, Fill fill) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  if (!fill(library, table)) {
    table = Table{};
    ::dlclose(library);
    return false;
  }
  return true;
}

#define PEL_RESOLVE(name)                                                       \
  table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name)); \
  complete = complete && table.name != nullptr;

SdlLibrary sdl_table;
XlibLibrary xlib_table;

}  // namespace

bool load_sdl() {
  static const bool loaded = load(sdl_soname, sdl_table, [](void* library, SdlLibrary& table) {
    bool complete = true;
    PEL_SDL_FUNCTIONS(PEL_RESOLVE)
    PEL_RESOLVE(SDL_GetWindowWMInfo)
    return complete;
  });
  return loaded;
}

const SdlLibrary& sdl() { return sdl_table; }

const XlibLibrary* load_xlib() {
  static const bool loaded = load(xlib_soname, xlib_table, [](void* library, XlibLibrary& table) {
    bool complete = true;
    PEL_XLIB_FUNCTIONS(PEL_RESOLVE)
    return complete;
  });
  return loaded ? &xlib_table : nullptr;
}

#undef PEL_RESOLVE

}  // namespace pel
