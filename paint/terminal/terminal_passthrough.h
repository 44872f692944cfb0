// SPDX-License-Identifier: MIT
// tmux hands an escape sequence on to the terminal outside it only inside its passthrough
// sequence, with every ESC of the wrapped text doubled.
#pragma once

#include <string>
#include <string_view>

namespace pel {

// ESC P tmux; <sequence, each ESC doubled> ESC backslash.
std::string wrap_for_tmux(std::string_view sequence);

}  // namespace pel
