// SPDX-License-Identifier: MIT
// Which picture a terminal gets, from its environment and its answers, and where the
// pixels go in its text area.
#include "terminal_detect.h"

#include <gtest/gtest.h>

#include "terminal_pixels.h"

namespace pel {
namespace {

TEST(TerminalDetect, PlanFromTheEnvironment) {
  struct Case {
    const char* name;
    TerminalEnvironment environment;
    TerminalGraphics graphics;
    bool probe;
    bool through_tmux;
  };
  const Case cases[] = {
      {"xterm", {"xterm-256color"}, TerminalGraphics::cells, true, false},
      {"the Linux console", {"linux"}, TerminalGraphics::cells, false, false},
      {"no TERM", {nullptr}, TerminalGraphics::none, false, false},
      {"empty TERM", {""}, TerminalGraphics::none, false, false},
      {"dumb", {"dumb"}, TerminalGraphics::none, false, false},
      {"tmux by TMUX",
       {"xterm", nullptr, nullptr, "/tmp/tmux-0/default,1,0"},
       TerminalGraphics::cells,
       true,
       true},
      {"tmux by TERM", {"tmux-256color"}, TerminalGraphics::cells, true, true},
      {"screen", {"screen"}, TerminalGraphics::cells, true, true},
      {"forced kitty",
       {"xterm", nullptr, nullptr, nullptr, "kitty"},
       TerminalGraphics::kitty,
       false,
       false},
      {"forced sixel in tmux",
       {"screen", nullptr, nullptr, nullptr, "sixel"},
       TerminalGraphics::sixel,
       false,
       true},
      {"forced iterm2",
       {"xterm", nullptr, nullptr, nullptr, "iterm2"},
       TerminalGraphics::iterm2,
       false,
       false},
      {"forced blocks",
       {"xterm", nullptr, nullptr, nullptr, "blocks"},
       TerminalGraphics::cells,
       false,
       false},
      {"forced none",
       {"xterm", nullptr, nullptr, nullptr, "none"},
       TerminalGraphics::none,
       false,
       false},
      {"forced on a dumb terminal",
       {"dumb", nullptr, nullptr, nullptr, "blocks"},
       TerminalGraphics::cells,
       false,
       false},
      {"an unknown choice asks",
       {"xterm", nullptr, nullptr, nullptr, "vt100"},
       TerminalGraphics::cells,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalPlan plan = plan_for(c.environment);
    EXPECT_EQ(plan.graphics, c.graphics);
    EXPECT_EQ(plan.probe, c.probe);
    EXPECT_EQ(plan.through_tmux, c.through_tmux);
  }
}

TEST(TerminalDetect, KittyBeforeSixelBeforeITerm2) {
  ProbeAnswers kitty, sixel, both, kitty_refused, none;
  kitty.kitty_answered = kitty.kitty_ok = true;
  sixel.sixel = true;
  both = kitty;
  both.sixel = true;
  kitty_refused.kitty_answered = true;
  const TerminalEnvironment plain{"xterm"};
  const TerminalEnvironment iterm{"xterm", "iTerm.app"};
  const TerminalEnvironment iterm_over_ssh{"xterm", nullptr, "iTerm2"};
  EXPECT_EQ(choose_graphics(plain, kitty), TerminalGraphics::kitty);
  EXPECT_EQ(choose_graphics(plain, both), TerminalGraphics::kitty);
  EXPECT_EQ(choose_graphics(iterm, sixel), TerminalGraphics::sixel);
  EXPECT_EQ(choose_graphics(plain, kitty_refused), TerminalGraphics::cells);
  EXPECT_EQ(choose_graphics(plain, none), TerminalGraphics::cells);
  EXPECT_EQ(choose_graphics(iterm, none), TerminalGraphics::iterm2);
  EXPECT_EQ(choose_graphics(iterm_over_ssh, none), TerminalGraphics::iterm2);
}

TEST(TerminalDetect, ColoursAnsweredBeforeTheEnvironment) {
  ProbeAnswers direct, indexed, silent;
  direct.colours = AnsweredColours::direct_24bit;
  indexed.colours = AnsweredColours::indexed_256;
  EXPECT_EQ(colour_depth_for(ColourDepth::basic_8, direct), ColourDepth::direct_24bit);
  EXPECT_EQ(colour_depth_for(ColourDepth::direct_24bit, indexed), ColourDepth::indexed_256);
  EXPECT_EQ(colour_depth_for(ColourDepth::basic_8, silent), ColourDepth::basic_8);
  EXPECT_EQ(colour_depth_for(ColourDepth::direct_24bit, silent), ColourDepth::direct_24bit);
}

TEST(TerminalPixels, AreaForEachProtocol) {
  // 120 x 40 cells of 8 x 16 pixels: 960 x 640.
  PixelGrid grid{120, 40, 8, 16};
  const PixelArea kitty = pixel_area(TerminalGraphics::kitty, grid);
  EXPECT_EQ(kitty.width, 960);
  EXPECT_EQ(kitty.height, 640);
  EXPECT_EQ(kitty.picture.scale, 2);  // 640 x 480, centred
  EXPECT_EQ(kitty.picture.left, 160);
  EXPECT_EQ(kitty.picture.top, 80);
  // A sixel or iTerm2 image leaves the last row free.
  const PixelArea sixel = pixel_area(TerminalGraphics::sixel, grid);
  EXPECT_EQ(sixel.height, 624);
  EXPECT_EQ(pixel_area(TerminalGraphics::iterm2, grid).height, 624);
  EXPECT_EQ(sixel.column, 0);
  EXPECT_EQ(sixel.row, 0);
  // No larger than the terminal's largest sixel image, and still centred in the text area
  // (960 x 624): the image starts in the cell where the picture starts, 8 pixels above it.
  grid.sixel_max_width = 700;
  grid.sixel_max_height = 500;
  const PixelArea limited = pixel_area(TerminalGraphics::sixel, grid);
  EXPECT_EQ(limited.picture.scale, 2);
  EXPECT_EQ(limited.column, 20);
  EXPECT_EQ(limited.row, 4);
  EXPECT_EQ(limited.width, 640);
  EXPECT_EQ(limited.height, 488);
  EXPECT_EQ(limited.picture.left, 0);
  EXPECT_EQ(limited.picture.top, 8);
  // The part of the first cell before the picture counts against the cap: 7 x 13 cells of
  // 100 pixels, 700 x 1200 pixels under a cap of 660 x 480. 640 x 480 at x = 30 would need
  // 670 across; 320 x 240 at (190, 480) leaves 90 pixels before it in its cell: 410 across.
  const PixelArea offset = pixel_area(TerminalGraphics::sixel, {7, 13, 100, 100, 660, 480});
  EXPECT_EQ(offset.picture.scale, 1);
  EXPECT_EQ(offset.column, 1);
  EXPECT_EQ(offset.row, 4);
  EXPECT_EQ(offset.width, 410);
  EXPECT_EQ(offset.height, 320);
  EXPECT_EQ(offset.picture.left, 90);
  EXPECT_EQ(offset.picture.top, 80);
  // A hostile grid: the products stay in 64 bits and the area within what a screen holds.
  const PixelArea huge = pixel_area(TerminalGraphics::iterm2, {65535, 65535, 65535, 65535});
  EXPECT_LE(huge.width, max_area_pixels);
  EXPECT_LE(huge.height, max_area_pixels);
  // Too small for 320 x 240, or no pixel size known: no pixel picture.
  EXPECT_EQ(pixel_area(TerminalGraphics::kitty, {80, 24, 0, 0}).picture.scale, 0);
  EXPECT_EQ(pixel_area(TerminalGraphics::sixel, {40, 15, 8, 16}).picture.scale, 0);
}

TEST(TerminalPixels, FramesStartWhereThePictureGoes) {
  Screen screen;
  set_mode(screen, VideoMode::graphics_320x200);
  PixelScratch scratch;
  std::string out;
  const PixelGrid grid{120, 40, 8, 16};
  ASSERT_TRUE(append_pixel_frame(screen, TerminalGraphics::kitty, grid, false, scratch, out));
  // Picture at pixel (160, 80): cell column 20, row 5, no offset inside the cell.
  EXPECT_EQ(out.rfind("\x1b[6;21H\x1b_Ga=T,f=24,o=z,s=640,v=480,i=1,C=1,", 0), 0u)
      << out.substr(0, 60);
  out.clear();
  // Inside tmux the outer cursor is not the pane's: the whole area from the top left.
  ASSERT_TRUE(append_pixel_frame(screen, TerminalGraphics::kitty, grid, true, scratch, out));
  EXPECT_EQ(out.rfind("\x1b[1;1H\x1bPtmux;\x1b\x1b_Ga=T,f=24,o=z,s=960,v=640,i=1,C=1,", 0), 0u)
      << out.substr(0, 60);
  out.clear();
  ASSERT_TRUE(append_pixel_frame(screen, TerminalGraphics::sixel, grid, true, scratch, out));
  EXPECT_EQ(out.rfind("\x1b[1;1H\x1bPtmux;\x1b\x1bP0;1;0q\"1;1;960;624", 0), 0u)
      << out.substr(0, 60);
  out.clear();
  EXPECT_FALSE(
      append_pixel_frame(screen, TerminalGraphics::kitty, {10, 5, 8, 16}, false, scratch, out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace pel
