// SPDX-License-Identifier: MIT
// Saves the screen as it shows now as a PNG file: 320 x 200 pixels, one per pel, in the
// colours of the current palette, marked with the CGA's pel shape (1.2 times as tall as wide)
// for viewers that honour it.
#pragma once

#include <string>

#include "screen.h"

namespace pel {

// Writes the screen to "pelpaint-001.png", or the next number that names no file yet, in
// the current folder; never replaces a file. Returns the name, or "" when it failed.
std::string save_screenshot(const Screen& screen);

}  // namespace pel
