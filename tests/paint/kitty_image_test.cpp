// SPDX-License-Identifier: MIT
// kitty's graphics protocol: the frame decoded again (chunks, base64, zlib) is the picture.
#include "kitty_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "picture_samples.h"

namespace pel {
namespace {

// These tests take apart the escape sequences written for kitty's graphics protocol and compare
// the result with the picture that went in. The decoder walks the chunks, keeps the first one's
// keys, joins the base64 text and inflates it once at the end. The tmux test strips the wrapping
// and expects exactly the unwrapped output, so the pixel comparison need not be repeated for it.
struct Decoded {
  std::map<std::string, std::string> keys;  // the first chunk's
  std::vector<std::uint8_t> pixels;
  std::size_t chunks = 0;
};

std::map<std::string, std::string> keys_of(std::string_view text) {
  std::map<std::string, std::string> keys;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view pair = text.substr(0, comma);
    const std::size_t equals = pair.find('=');
    // Without an '=', find gives npos and npos + 1 wraps to 0, so the whole piece becomes both key
    // and value.
    keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return keys;
}

// Checks the chunking on the way: at most 4096 characters each, m=1 on all but the last.
Decoded decode(std::string_view out, std::size_t inflated_size) {
  Decoded d;
  std::string text;
  bool last_seen = false;
  while (!out.empty()) {
    EXPECT_FALSE(last_seen) << "a chunk after m=0";
    EXPECT_EQ(out.substr(0, 3), "\x1b_G");
    const std::size_t semicolon = out.find(';');
    const std::size_t end = out.find("\x1b\\");
    // Both positions are used as lengths below, so a sequence cut short has to stop the loop here.
    if (semicolon == std::string_view::npos || end == std::string_view::npos) {
      ADD_FAILURE() << "a chunk not ended";
      break;
    }
    const auto keys = keys_of(out.substr(3, semicolon - 3));
    // The keys that describe the image are looked up in the first chunk alone.
    if (d.chunks == 0) d.keys = keys;
    // Every chunk must ask the terminal for silence, or its replies would arrive as input. A
    // missing key makes at() throw, which fails the test too.
    EXPECT_EQ(keys.at("q"), "2");
    last_seen = keys.at("m") == "0";
    const std::string_view payload = out.substr(semicolon + 1, end - semicolon - 1);
    EXPECT_LE(payload.size(), 4096u);
    // Whole groups of four characters keep the padding out of the middle of the joined text, where
    // decoding would stop early.
    EXPECT_EQ(payload.size() % 4, 0u);
    text += payload;
    ++d.chunks;
    out = out.substr(end + 2);
  }
  EXPECT_TRUE(last_seen);
  const std::vector<std::uint8_t> packed = test::decode_base64(text);
  // One byte of room to spare: a stream that inflates to one byte too many then shows as a wrong
  // size, and a longer one makes uncompress fail.
  d.pixels.resize(inflated_size + 1);
  // uncompress reads the room from this variable and writes the real length back into it.
  uLongf size = static_cast<uLongf>(d.pixels.size());
  EXPECT_EQ(uncompress(d.pixels.data(), &size, packed.data(), static_cast<uLong>(packed.size())),
            Z_OK);
  d.pixels.resize(size);
  return d;
}

TEST(KittyImage, FrameDecodesToThePicturePelByPel) {
  for (const std::uint8_t palette : {std::uint8_t{0}, std::uint8_t{1}}) {
    const Screen screen = test::sample_screen(palette);
    const int scale = 3;
    RgbImage image;
    render_picture(screen, scale, image);
    const std::string out = kitty_image(image, {.image_id = 7, .x_offset = 3, .y_offset = 0});
    const Decoded d = decode(out, image.pixels.size());
    EXPECT_GT(d.chunks, 1u);
    EXPECT_EQ(d.keys.at("a"), "T");
    EXPECT_EQ(d.keys.at("f"), "24");
    EXPECT_EQ(d.keys.at("o"), "z");
    EXPECT_EQ(d.keys.at("s"), "960");
    EXPECT_EQ(d.keys.at("v"), "720");
    EXPECT_EQ(d.keys.at("i"), "7");
    EXPECT_EQ(d.keys.at("C"), "1");
    EXPECT_EQ(d.keys.at("X"), "3");
    // An offset of 0 is left out instead of being written as Y=0.
    EXPECT_EQ(d.keys.count("Y"), 0u);
    ASSERT_EQ(d.pixels.size(), image.pixels.size());
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = &d.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
        ASSERT_EQ((Rgb{p[0], p[1], p[2]}), test::expected_pixel(screen, x, y, scale))
            << x << "," << y;
      }
    }
  }
}

TEST(KittyImage, ThroughTmuxEachChunkIsWrapped) {
  RgbImage image;
  render_picture(test::sample_screen(0), 1, image);
  const std::string plain = kitty_image(image, {.image_id = 2});
  const std::string wrapped = kitty_image(image, {.image_id = 2, .through_tmux = true});
  // Unwrap: every chunk is its own passthrough, with its ESCs doubled.
  std::string unwrapped;
  std::string_view rest = wrapped;
  while (!rest.empty()) {
    ASSERT_EQ(rest.substr(0, 7), "\x1bPtmux;");
    rest = rest.substr(7);
    for (;;) {
      // Two bytes are needed to tell a doubled ESC from the end; a passthrough that is never
      // closed fails here.
      ASSERT_GE(rest.size(), 2u);
      // The doubled ESC has to be tried first. A chunk's own ending arrives as ESC ESC \, which
      // gives back one ESC and then a plain backslash; only a single ESC before the backslash
      // closes the passthrough.
      if (rest[0] == '\x1b' && rest[1] == '\x1b') {
        unwrapped += '\x1b';
        rest = rest.substr(2);
      } else if (rest[0] == '\x1b' && rest[1] == '\\') {
        rest = rest.substr(2);
        break;
      } else {
        ASSERT_NE(rest[0], '\x1b');
        unwrapped += rest[0];
        rest = rest.substr(1);
      }
    }
  }
  EXPECT_EQ(unwrapped, plain);
}

TEST(KittyImage, DeleteFreesTheImage) {
  EXPECT_EQ(kitty_delete(9), "\x1b_Ga=d,d=I,i=9,q=2\x1b\\");
  EXPECT_EQ(kitty_delete(9, true), "\x1bPtmux;\x1b\x1b_Ga=d,d=I,i=9,q=2\x1b\x1b\\\x1b\\");
}

}  // namespace
}  // namespace pel
