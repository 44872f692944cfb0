// SPDX-License-Identifier: MIT
// Fuzzes what a hostile or broken terminal can answer at start: arbitrary bytes through the
// probe's parser, the choice of picture, the cell size and the geometry of every picture,
// at a terminal size (cells and the kernel's pixel fields) picked from the input. Whatever
// comes back, every size believed is within bounds, each image fits what a screen holds and
// holds its picture, and a picture is always chosen.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cell_picture.h"
#include "cell_size.h"
#include "screen.h"
#include "terminal_detect.h"
#include "terminal_pixels.h"
#include "terminal_probe.h"

namespace {

// The abort is what tells the fuzzer that an input failed; a plain return would let the run carry
// on as if the input had passed.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "terminal answers: %s\n", what);
    std::abort();
  }
}

// Takes two bytes, low byte first, and moves the caller's pointer and size past them: 0x2C 0x01
// gives 300. With fewer than two bytes left it gives 0 and consumes nothing, so a lone last byte
// stays for the next reader.
int take_16(const std::uint8_t*& data, std::size_t& size) {
  if (size < 2) return 0;
  const int v = data[0] | data[1] << 8;
  data += 2;
  size -= 2;
  return v;
}

void check_area(pel::TerminalGraphics graphics, const pel::PixelGrid& grid,
                const pel::Screen& screen, pel::PixelScratch& scratch) {
  const pel::PixelArea area = pel::pixel_area(graphics, grid);
  check(area.width >= 0 && area.width <= pel::max_area_pixels, "image wider than a screen");
  check(area.height >= 0 && area.height <= pel::max_area_pixels, "image taller than a screen");
  const pel::PixelPicture& picture = area.picture;
  // Without a positive scale there is no picture to place, so only the bounds on the image itself
  // apply.
  if (picture.scale <= 0) return;
  check(picture.left >= 0 && picture.top >= 0 && picture.left + picture.width <= area.width &&
            picture.top + picture.height <= area.height,
        "picture outside its image");
  // The place is in cells and the size in pixels: an image 300 wide at column 2 of 10-pixel cells
  // ends at 320. The products are worked out in 64 bits so that they cannot overflow an int.
  const std::int64_t right = std::int64_t{area.column} * grid.cell_width + area.width;
  const std::int64_t bottom = std::int64_t{area.row} * grid.cell_height + area.height;
  check(right <= std::int64_t{grid.columns} * grid.cell_width &&
            bottom <= std::int64_t{grid.rows} * grid.cell_height,
        "image outside the text area");
  // A limit of 0 sets no bound, and the limits bind sixel images only.
  if (grid.sixel_max_width > 0 && graphics == pel::TerminalGraphics::sixel) {
    check(area.width <= grid.sixel_max_width, "sixel image past the terminal's largest");
  }
  if (grid.sixel_max_height > 0 && graphics == pel::TerminalGraphics::sixel) {
    check(area.height <= grid.sixel_max_height, "sixel image past the terminal's largest");
  }
  // Frames are made only where they are quick, so that the fuzzing stays fast; the bounds
  // above hold the largest frames' memory to what a screen holds.
  if (std::int64_t{area.width} * area.height <= 400 * 300) {
    std::string out;
    pel::append_pixel_frame(screen, graphics, grid, false, scratch, out);
    check(!out.empty(), "no frame for a picture that fits");
  }
}

}  // namespace

// The first eight bytes give the terminal's four sizes, the next one the environment, and the rest
// are the terminal's answers. The reads share the moving pointer and size, so their order fixes
// what each byte of a saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pel::TerminalSize terminal;
  terminal.columns = take_16(data, size);
  terminal.rows = take_16(data, size);
  terminal.x_pixels = take_16(data, size);
  terminal.y_pixels = take_16(data, size);
  if (terminal.columns == 0 || terminal.rows == 0) terminal = {};  // as TIOCGWINSZ is read
  const int environment_choice = size > 0 ? (size--, *data++) : 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const pel::ProbeParse parse = pel::parse_probe_answers(bytes);
  const pel::ProbeAnswers& answers = parse.answers;
  check(parse.unfinished <= bytes.size(), "more unfinished than read");
  // A byte cannot be both a key and part of the unfinished tail: of 10 bytes with 4 unfinished, at
  // most 6 can be keys.
  check(answers.keys.size() + parse.unfinished <= bytes.size(), "keys made up");
  check(answers.cell_width >= 0 && answers.cell_width <= pel::max_cell_pixels &&
            answers.cell_height >= 0 && answers.cell_height <= pel::max_cell_pixels,
        "cell size out of bounds");
  check(answers.area_width >= 0 && answers.area_width <= pel::max_area_pixels &&
            answers.area_height >= 0 && answers.area_height <= pel::max_area_pixels,
        "text area out of bounds");
  check(answers.sixel_max_width >= 0 && answers.sixel_max_width <= pel::max_area_pixels &&
            answers.sixel_max_height >= 0 && answers.sixel_max_height <= pel::max_area_pixels,
        "sixel size out of bounds");

  // Bit 0 of the choice sets iTerm.app and bit 1 the tmux value, so 3 sets both at once.
  const pel::TerminalEnvironment environment{
      "xterm-256color", (environment_choice & 1) != 0 ? "iTerm.app" : nullptr, nullptr,
      (environment_choice & 2) != 0 ? "/tmp/tmux-0/default,1,0" : nullptr, nullptr};
  const pel::TerminalGraphics graphics = pel::choose_graphics(environment, answers);
  check(graphics == pel::TerminalGraphics::cells || graphics == pel::TerminalGraphics::kitty ||
            graphics == pel::TerminalGraphics::sixel || graphics == pel::TerminalGraphics::iterm2,
        "no picture chosen");
  const pel::ColourDepth depth = pel::colour_depth_for(pel::ColourDepth::basic_8, answers);
  check(depth == pel::ColourDepth::basic_8 || depth == pel::ColourDepth::indexed_256 ||
            depth == pel::ColourDepth::direct_24bit,
        "no colours chosen");

  const pel::CellSize cell = pel::cell_size_of(terminal, answers);
  if (cell.known()) {
    check(cell.width <= pel::max_cell_pixels && cell.height <= pel::max_cell_pixels,
          "cell believed past its bounds");
    // A cell within its own bounds can still make too large a text area, as 1000 columns of 100
    // pixels are 100000 wide, so the products are checked too.
    check(std::int64_t{terminal.columns} * cell.width <= pel::max_area_pixels &&
              std::int64_t{terminal.rows} * cell.height <= pel::max_area_pixels,
          "text area believed past a screen");
  }

  pel::Screen screen;
  pel::set_mode(screen, pel::VideoMode::graphics_320x200);
  // Static, so one scratch serves every picture and every input in the process; whatever a frame
  // leaves in it is there when the next is made.
  static pel::PixelScratch scratch;
  const pel::PixelGrid grid{terminal.columns, terminal.rows,           cell.width,
                            cell.height,      answers.sixel_max_width, answers.sixel_max_height};
  // All three kinds are tried whatever choose_graphics picked, so one input tests each geometry.
  for (const pel::TerminalGraphics kind :
       {pel::TerminalGraphics::kitty, pel::TerminalGraphics::sixel,
        pel::TerminalGraphics::iterm2}) {
    check_area(kind, grid, screen, scratch);
  }

  const pel::CellGrid cells =
      pel::lay_out_cells(pel::with_cell_pixels(terminal, cell), pel::CellStyle::quadrants);
  // A terminal of no columns or rows counts as one cell here: with 0 columns the layout must have
  // left 0 and width 1.
  check(cells.width >= 1 && cells.height >= 1 && cells.left >= 0 && cells.top >= 0 &&
            cells.left + cells.width <= std::max(terminal.columns, 1) &&
            cells.top + cells.height <= std::max(terminal.rows, 1),
        "character picture outside the terminal");
  return 0;
}
