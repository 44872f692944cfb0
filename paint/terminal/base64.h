// SPDX-License-Identifier: MIT
// Base64 (RFC 4648, with padding), as terminals' image protocols carry their data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pel {

// Appends the base64 text of the n bytes at data to out.
void append_base64(const std::uint8_t* data, std::size_t n, std::string& out);

}  // namespace pel
