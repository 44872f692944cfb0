// SPDX-License-Identifier: MIT
#include "kitty_image.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "base64.h"
#include "terminal_passthrough.h"

namespace pel {
namespace {

constexpr std::size_t chunk_text = 4096;                 // base64 characters a chunk at most
constexpr std::size_t chunk_bytes = chunk_text / 4 * 3;  // the bytes they carry

// Level 3: a nearest-neighbour picture is mostly repeats of the row above; levels 1 and 2
// find fewer of them (a third more bytes to send) for hardly less time.
bool compress(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  out.resize(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 3) != Z_OK) {
    return false;
  }
  out.resize(size);
  return true;
}

void append_command(std::string& out, const std::string& command, bool through_tmux) {
  out += through_tmux ? wrap_for_tmux(command) : command;
}

}  // namespace

std::string kitty_image(const RgbImage& image, const KittyFrame& frame) {
  std::vector<std::uint8_t> packed;
  if (!compress(image.pixels, packed)) return {};
  std::string out;
  std::string command;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(chunk_bytes, packed.size() - at);
    const bool more = at + n < packed.size();
    command = "\x1b_G";
    if (at == 0) {
      command += "a=T,f=24,o=z,s=" + std::to_string(image.width) +
                 ",v=" + std::to_string(image.height) + ",i=" + std::to_string(frame.image_id);
      if (frame.x_offset > 0) command += ",X=" + std::to_string(frame.x_offset);
      if (frame.y_offset > 0) command += ",Y=" + std::to_string(frame.y_offset);
      command += ",C=1,";
    }
    command += more ? "q=2,m=1;" : "q=2,m=0;";
    append_base64(packed.data() + at, n, command);
    command += "\x1b\\";
    append_command(out, command, frame.through_tmux);
    at += n;
  } while (at < packed.size());
  return out;
}

std::string kitty_delete(int image_id, bool through_tmux) {
  std::string out;
  append_command(out, "\x1b_Ga=d,d=I,i=" + std::to_string(image_id) + ",q=2\x1b\\", through_tmux);
  return out;
}

}  // namespace pel
