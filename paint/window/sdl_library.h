// SPDX-License-Identifier: MIT
// SDL2, loaded when a window is to open rather than linked: a pelpaint that shows the
// terminal, or nothing, never maps the window system's libraries (SDL brings some fifty
// with it: audio, D-Bus, Wayland ...). The window's files call SDL through sdl(), a table of
// the functions they use, filled from the loaded library.
#pragma once

#include <SDL.h>

struct SDL_SysWMinfo;  // SDL_syswm.h, which brings the window system's headers

namespace pel {

// Every SDL function the window uses but one (below).
// clang-format off
#define PEL_SDL_FUNCTIONS(F) \
  F(SDL_CreateRenderer) \
  F(SDL_CreateTexture) \
  F(SDL_CreateWindow) \
  F(SDL_DestroyRenderer) \
  F(SDL_DestroyTexture) \
  F(SDL_DestroyWindow) \
  F(SDL_EventState) \
  F(SDL_GetCurrentVideoDriver) \
  F(SDL_GetDesktopDisplayMode) \
  F(SDL_GetDisplayBounds) \
  F(SDL_GetDisplayUsableBounds) \
  F(SDL_GetRendererOutputSize) \
  F(SDL_GetTicks) \
  F(SDL_GetWindowDisplayIndex) \
  F(SDL_GetWindowFlags) \
  F(SDL_GetWindowPosition) \
  F(SDL_GetWindowSize) \
  F(SDL_Init) \
  F(SDL_LockTexture) \
  F(SDL_PeepEvents) \
  F(SDL_PumpEvents) \
  F(SDL_Quit) \
  F(SDL_RaiseWindow) \
  F(SDL_RenderClear) \
  F(SDL_RenderCopy) \
  F(SDL_RenderPresent) \
  F(SDL_SetHint) \
  F(SDL_SetRenderDrawColor) \
  F(SDL_SetTextureScaleMode) \
  F(SDL_SetWindowFullscreen) \
  F(SDL_SetWindowMinimumSize) \
  F(SDL_SetWindowPosition) \
  F(SDL_SetWindowSize) \
  F(SDL_SetWindowTitle) \
  F(SDL_ShowWindow) \
  F(SDL_StartTextInput) \
  F(SDL_UnlockTexture) \
  F(SDL_WaitEventTimeout)
// clang-format on

struct SdlLibrary {
#define PEL_SDL_ENTRY(name) decltype(&::name) name = nullptr;
  PEL_SDL_FUNCTIONS(PEL_SDL_ENTRY)
#undef PEL_SDL_ENTRY
  // Declared in SDL_syswm.h; its type is checked where that is included.
  SDL_bool(SDLCALL* SDL_GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};

// Loads SDL2 the first time; false when it is not installed, or lacks a function (then
// there is no window, and the terminal shows the screen). Nothing is loaded before this.
bool load_sdl();
// The functions; only after load_sdl() returned true.
const SdlLibrary& sdl();

}  // namespace pel
