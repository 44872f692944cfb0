// SPDX-License-Identifier: MIT
// The display for a terminal on standard output when there is no window system: the
// picture on the alternate screen, in real pixels where the terminal shows images (kitty's
// graphics, sixel, iTerm2's inline images), else in coloured character cells; the cursor
// hidden, the key waits reading raw characters. Leaving the graphics mode, like every other
// way out, hands the terminal back exactly as it was.
#pragma once

#include <memory>

#include "display.h"

namespace pel {

std::unique_ptr<Display> open_terminal_display();

}  // namespace pel
