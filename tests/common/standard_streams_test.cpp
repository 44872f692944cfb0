// SPDX-License-Identifier: MIT
// The checks of the standard descriptors, each in a child process of its own (standard
// descriptors are the process's): closed ones opened on /dev/null, and console output that
// went missing reported on standard error with the best reason known.
#include "standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pel {
namespace {

constexpr OutputFailureTexts texts = {"lost output: %s\n", "lost output\n"};

// Ends the child with a status that says which check failed (0: none).
[[noreturn]] void end_child(int failed_check) { std::_Exit(failed_check); }

TEST(StandardDescriptors, ClosedOnesReadAsEndAndRefuseWrites) {
  EXPECT_EXIT(
      {
        close(0);
        close(1);
        close(2);
        keep_standard_descriptors();
        for (int fd = 0; fd <= 2; ++fd) {
          if (fcntl(fd, F_GETFD) < 0) end_child(1);
        }
        char c;
        if (read(0, &c, 1) > 0) end_child(2);  // /dev/null for writing: reading fails
        if (write(1, "x", 1) == 1 || write(2, "x", 1) == 1) end_child(3);
        // A file opened now takes none of them.
        if (open("/dev/null", O_RDONLY) <= 2) end_child(4);
        end_child(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(StandardDescriptors, OpenOnesAreLeftAlone) {
  EXPECT_EXIT(
      {
        const int flags = fcntl(1, F_GETFL);
        keep_standard_descriptors();
        if (fcntl(1, F_GETFL) != flags || write(1, "", 0) != 0) end_child(1);
        end_child(0);
      },
      testing::ExitedWithCode(0), "");
}

void output_to_full_device() {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0 || dup2(full, STDOUT_FILENO) < 0) end_child(9);
}

TEST(StandardOutput, OutputThatArrivedIsNoFailure) {
  EXPECT_EXIT(
      {
        std::printf("fine\n");
        end_child(standard_output_failed(texts) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(StandardOutput, FailedFlushGivesItsOwnReason) {
  EXPECT_EXIT(
      {
        output_to_full_device();
        std::printf("lost");  // held in the buffer until the flush, however stdout buffers
        end_child(standard_output_failed(texts, EPIPE) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^lost output: No space left on device\n$");
}

TEST(StandardOutput, FailureSeenEarlierGivesTheKnownReasonOrNone) {
  // Unbuffered, the write fails in printf itself and the flush has nothing left to fail on.
  EXPECT_EXIT(
      {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        output_to_full_device();
        std::printf("lost\n");
        end_child(standard_output_failed(texts, ENOSPC) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^lost output: No space left on device\n$");
  EXPECT_EXIT(
      {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        output_to_full_device();
        std::printf("lost\n");
        errno = EDOM;  // a stale errno is no reason
        end_child(standard_output_failed(texts) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^lost output\n$");
}

}  // namespace
}  // namespace pel
