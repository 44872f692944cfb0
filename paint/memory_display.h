// SPDX-License-Identifier: MIT
// The display for when nothing can show the screen: no window system and no terminal on
// standard output. The screen lives in memory only; the key waits read standard input.
#pragma once

#include <memory>

#include "display.h"

namespace pel {

std::unique_ptr<Display> open_memory_display();

}  // namespace pel
