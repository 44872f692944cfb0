// The display for a terminal on standard output when there is no window system: the
// picture drawn in character cells on the alternate screen, the cursor hidden, the key
// waits reading raw characters. Leaving the graphics mode, like every other way out, hands
// the terminal back exactly as it was.
#pragma once

#include <memory>

#include "display.h"

namespace pel {

std::unique_ptr<Display> open_terminal_display();

}  // namespace pel
