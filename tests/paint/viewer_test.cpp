// SPDX-License-Identifier: MIT
// The viewer's steps on a screen in memory: the sample dots, the picture, the palettes and
// the order of the video services, for the files pelgrind writes and for damaged ones.
#include "viewer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace pel {
namespace {

struct Drawn {
  std::optional<ImageSize> size;
  Screen screen;
};

Drawn draw(const std::string& file) {
  RecordReader reader(std::span<const char>(file.data(), file.size()));
  Drawn drawn;
  drawn.size = read_image_size(reader);
  Video video;
  if (drawn.size) draw_image(reader, video, *drawn.size);
  drawn.screen = video.screen;
  return drawn;
}

std::string records(const std::vector<long long>& values) {
  std::string text;
  for (long long v : values) text += std::to_string(v) + "\r\n";
  return text;
}

void put(Screen& screen, int column, int row, std::uint8_t number) {
  screen.pels[static_cast<std::size_t>(row * screen_columns + column)] = number;
}

// The sample dots: colours 1, 2 and 3 at 7,7, 9,9 and 11,11 (colour 0 at 5,5 shows nothing).
Screen sample_dots_only() {
  Screen screen;
  put(screen, 7, 7, 1);
  put(screen, 9, 9, 2);
  put(screen, 11, 11, 3);
  return screen;
}

TEST(Viewer, TwoByOneExampleKeepsTheSampleDots) {
  const Drawn drawn = draw("2\r\n1\r\n3\r\n0\r\n");
  Screen expected = sample_dots_only();
  put(expected, 0, 0, 3);
  EXPECT_EQ(drawn.screen.pels, expected.pels);
  EXPECT_EQ(drawn.screen.mode, VideoMode::graphics_320x200);
  EXPECT_EQ(drawn.screen.background, 0);
  EXPECT_EQ(drawn.screen.palette, 0);
}

TEST(Viewer, EmptyOrNonPositiveSizesDrawOnlyTheSampleDots) {
  for (const std::string file :
       {"", "0\n0\n3\n3\n", "-4\n5\n3\n3\n", "5\n-1\n3\n", "0\n200\n1\n"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(draw(file).screen.pels, sample_dots_only().pels);
  }
}

TEST(Viewer, PictureCoversTheSampleDotsInsideIt) {
  // 12 x 12 pels of colour 0 hide all four dots; 10 x 10 leave the one at 11,11.
  std::vector<long long> big(2 + 144, 0), small(2 + 100, 0);
  big[0] = big[1] = 12;
  small[0] = small[1] = 10;
  EXPECT_EQ(draw(records(big)).screen.pels, Screen{}.pels);
  Screen expected;
  put(expected, 11, 11, 3);
  EXPECT_EQ(draw(records(small)).screen.pels, expected.pels);
}

TEST(Viewer, EachPelTakesTheLowByteOfItsRecord) {
  // Row by row, left to right. Low bytes: 4 -> 0, 7 -> 3, 256 -> 0, -1 -> 0xFF (XOR 3 into
  // an empty pel), 10^18 -> 0 (a multiple of 256), 258 -> 2, 10^20 + 3 -> 3 (10^20 is a
  // multiple of 256 too; the record is far beyond 64 bits).
  const std::string file = "4\n3\n" + records({0, 1, 2, 3, 4, 7, 256, -1, 1000000000000000000LL}) +
                           "258\n100000000000000000003\n1\n" +
                           "3\n";  // after the last pel: never drawn
  const std::uint8_t expected_rows[3][4] = {{0, 1, 2, 3}, {0, 3, 0, 3}, {0, 2, 3, 1}};
  Screen expected = sample_dots_only();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column)
      put(expected, column, row, expected_rows[row][column]);
  }
  EXPECT_EQ(draw(file).screen.pels, expected.pels);
}

TEST(Viewer, BitSevenXorsOverTheSampleDots) {
  // 8 x 8 pels of 128 (XOR 0) leave the dot at 7,7 alone; 130 there turns its 1 into 3.
  std::vector<long long> values(2 + 64, 128);
  values[0] = values[1] = 8;
  EXPECT_EQ(pel_at(draw(records(values)).screen, 7, 7), 1);
  values[2 + 7 * 8 + 7] = 130;
  EXPECT_EQ(pel_at(draw(records(values)).screen, 7, 7), 3);
}

TEST(Viewer, DataEndingEarlyDrawsTheRestInColourZero) {
  std::string file = "20\n20\n";
  for (int i = 0; i < 25; ++i) file += "2\n";  // the first row and five pels of the second
  Screen expected;
  for (int i = 0; i < 25; ++i) put(expected, i % 20, i / 20, 2);
  EXPECT_EQ(draw(file).screen.pels, expected.pels);
  // A Ctrl-Z ends the data just the same.
  EXPECT_EQ(draw(file + "\x1a" + "3\n3\n3\n").screen.pels, expected.pels);
}

TEST(Viewer, LargePicturesShowTheirTopLeftCorner) {
  // 400 x 210: every record is read in order; the pels off the screen are dropped.
  std::string file = "400\n210\n";
  Screen expected;
  for (int row = 0; row < 210; ++row) {
    for (int column = 0; column < 400; ++column) {
      const int value = (column / 7 + row / 3) % 4;
      file += std::to_string(value) + "\n";
      if (column < 320 && row < 200) put(expected, column, row, static_cast<std::uint8_t>(value));
    }
  }
  EXPECT_EQ(draw(file).screen.pels, expected.pels);
}

TEST(Viewer, HugeSizesWithShortDataFinishAtOnce) {
  // 32767 x 32767 pels claimed, four given: the rest read as 0 without a billion reads.
  const Drawn drawn = draw("32767\n32767\n1\n2\n3\n1\n");
  Screen expected;
  put(expected, 0, 0, 1);
  put(expected, 1, 0, 2);
  put(expected, 2, 0, 3);
  put(expected, 3, 0, 1);
  EXPECT_EQ(drawn.screen.pels, expected.pels);
}

TEST(Viewer, SizesOutsideSixteenBitsAreRejected) {
  const std::tuple<std::string, bool> cases[] = {
      {"32767\n-32768\n", true}, {"32768\n1\n", false},
      {"1\n-32769\n", false},    {"99999999999999999999999\n1\n", false},
      {"-7abc\n 12\n", true},
  };
  for (const auto& [file, valid] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(draw(file).size.has_value(), valid);
  }
  const ImageSize size = *draw("-7abc\n 12\n").size;
  EXPECT_EQ(size.xdots, -7);
  EXPECT_EQ(size.ydots, 12);
}

TEST(Viewer, ReadsNothingAfterTheLastRowOnTheScreen) {
  // A pipe that holds 200 rows of a 330 x 250 picture and is never closed: once row 199 is
  // drawn the picture is whole, with no read that could wait for the rows after it.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string file = "330\n250\n";
  Screen expected;
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 330; ++column) {
      const int value = (column / 5 + row) % 4;
      file += std::to_string(value) + (column % 3 ? "\n" : "\r\n");
      if (column < 320) put(expected, column, row, static_cast<std::uint8_t>(value));
    }
  }
  std::thread writer([&] {
    for (std::size_t done = 0; done < file.size();) {
      const ssize_t n = ::write(pipe_fds[1], file.data() + done, file.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  });
  // Should the viewer wait for more, the pipe is closed after a long while, which ends the
  // wait and fails the test.
  std::mutex mutex;
  std::condition_variable finished;
  bool drawn = false;
  bool waited_for_more = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::minutes(2), [&] { return drawn; })) {
      waited_for_more = true;
      ::close(pipe_fds[1]);
    }
  });

  Video video;
  {
    RecordReader reader(pipe_fds[0]);
    draw_image(reader, video, *read_image_size(reader));
    writer.join();
  }
  {
    std::lock_guard lock(mutex);
    drawn = true;
  }
  finished.notify_one();
  watchdog.join();
  if (!waited_for_more) ::close(pipe_fds[1]);
  EXPECT_FALSE(waited_for_more);
  EXPECT_EQ(video.screen.pels, expected.pels);
}

// Notes every service the viewer asks of its display, in order.
class RecordingDisplay final : public Display {
 public:
  std::vector<std::string> calls;
  void mode_changed(const Screen& s) override {
    calls.push_back(s.mode == VideoMode::text_80x25 ? "text" : "graphics");
  }
  void colours_changed(const Screen& s) override {
    calls.push_back("colours " + std::to_string(s.background) + " " + std::to_string(s.palette));
  }
  void pel_written(const Screen& s, int column, int row) override {
    calls.push_back("pel " + std::to_string(column) + "," + std::to_string(row) + "=" +
                    std::to_string(pel_at(s, column, row)));
  }
  int wait_key(const Screen& s) override {
    calls.push_back("wait, palette " + std::to_string(s.palette));
    return 'x';
  }
};

TEST(Viewer, ServicesComeInTheViewersOrder) {
  const std::string file = "2\n1\n3\n1\n";
  RecordReader reader(std::span<const char>(file.data(), file.size()));
  RecordingDisplay display;
  Video video;
  video.display = &display;
  draw_image(reader, video, *read_image_size(reader));
  show_in_both_palettes(video);
  const std::vector<std::string> expected = {
      "graphics",    "colours 0 1",     "colours 0 0", "pel 5,5=0", "pel 7,7=1",
      "pel 9,9=2",   "pel 11,11=3",     "pel 0,0=3",   "pel 1,0=1", "wait, palette 0",
      "colours 0 1", "wait, palette 1", "text"};
  EXPECT_EQ(display.calls, expected);
}

TEST(Viewer, PelsOffTheScreenNeverReachTheDisplay) {
  std::string file = "330\n1\n";
  for (int i = 0; i < 330; ++i) file += "1\n";
  RecordReader reader(std::span<const char>(file.data(), file.size()));
  RecordingDisplay display;
  Video video;
  video.display = &display;
  draw_image(reader, video, *read_image_size(reader));
  // Mode, two colour changes, four sample dots, then columns 0 to 319 only.
  ASSERT_EQ(display.calls.size(), 3u + 4u + 320u);
  EXPECT_EQ(display.calls.back(), "pel 319,0=1");
}

}  // namespace
}  // namespace pel
