// SPDX-License-Identifier: MIT
#include "sdl_keys.h"

namespace pel {
namespace {

struct ExtendedKey {
  SDL_Keycode key;
  int scan_code;  // what the PC's BIOS reports after the zero
};

constexpr ExtendedKey extended_keys[] = {
    {SDLK_F1, 0x3B},     {SDLK_F2, 0x3C},     {SDLK_F3, 0x3D},        {SDLK_F4, 0x3E},
    {SDLK_F5, 0x3F},     {SDLK_F6, 0x40},     {SDLK_F7, 0x41},        {SDLK_F8, 0x42},
    {SDLK_F9, 0x43},     {SDLK_F10, 0x44},    {SDLK_F11, 0x85},       {SDLK_HOME, 0x47},
    {SDLK_UP, 0x48},     {SDLK_PAGEUP, 0x49}, {SDLK_LEFT, 0x4B},      {SDLK_RIGHT, 0x4D},
    {SDLK_END, 0x4F},    {SDLK_DOWN, 0x50},   {SDLK_PAGEDOWN, 0x51},  {SDLK_INSERT, 0x52},
    {SDLK_DELETE, 0x53}, {SDLK_KP_7, 0x47},   {SDLK_KP_8, 0x48},      {SDLK_KP_9, 0x49},
    {SDLK_KP_4, 0x4B},   {SDLK_KP_6, 0x4D},   {SDLK_KP_1, 0x4F},      {SDLK_KP_2, 0x50},
    {SDLK_KP_3, 0x51},   {SDLK_KP_0, 0x52},   {SDLK_KP_PERIOD, 0x53},
};

}  // namespace

bool is_interrupt_key(const SDL_KeyboardEvent& key) {
  return key.keysym.sym == SDLK_c && (key.keysym.mod & KMOD_CTRL) != 0;
}

void add_key_press(const SDL_KeyboardEvent& key, PcKeys& keys) {
  const SDL_Keycode code = key.keysym.sym;
  const bool control = (key.keysym.mod & KMOD_CTRL) != 0;
  const bool num_lock = (key.keysym.mod & KMOD_NUM) != 0;

  switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      keys.add('\r');
      return;
    case SDLK_ESCAPE:
      keys.add(0x1B);
      return;
    case SDLK_BACKSPACE:
      keys.add(0x08);
      return;
    case SDLK_TAB:
      keys.add('\t');
      return;
    default:
      break;
  }
  // Text input never delivers control characters, so Ctrl with a letter is taken here.
  if (control && code >= SDLK_a && code <= SDLK_z) {
    keys.add(static_cast<int>(code - SDLK_a + 1));
    return;
  }
  // The keypad's digits arrive as text while Num Lock is on.
  const bool keypad = code >= SDLK_KP_1 && code <= SDLK_KP_PERIOD;
  if (keypad && num_lock) return;
  for (const ExtendedKey& k : extended_keys) {
    if (k.key == code) {
      keys.add_extended(k.scan_code);
      return;
    }
  }
}

void add_typed_text(const char* text, PcKeys& keys) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if ((*p & 0xC0) == 0x80) continue;  // the rest of a character already counted
    // A character beyond ASCII is still one key; the viewer never looks at its value.
    keys.add(*p < 0x80 ? *p : '?');
  }
}

}  // namespace pel
