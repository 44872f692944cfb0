// SPDX-License-Identifier: MIT
#include "base64.h"

namespace pel {

void append_base64(const std::uint8_t* data, std::size_t n, std::string& out) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  // Each started group of three bytes takes four characters, so 4 bytes add 8 and 0 bytes add
  // none. The text already in out stays in front.
  out.resize(start + (n + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, p += 4) {
    const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16 |
                            static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
    p[0] = digits[v >> 18];
    p[1] = digits[(v >> 12) & 63];
    p[2] = digits[(v >> 6) & 63];
    p[3] = digits[v & 63];
  }
  // One or two bytes remain. The missing ones count as zero bits: two bytes give three digits and
  // "=", one gives two digits and "==".
  if (i < n) {
    const bool two = i + 1 < n;
    const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16 |
                            (two ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0u);
    p[0] = digits[v >> 18];
    p[1] = digits[(v >> 12) & 63];
    p[2] = two ? digits[(v >> 6) & 63] : '=';
    p[3] = '=';
  }
}

}  // namespace pel
