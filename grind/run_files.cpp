// SPDX-License-Identifier: MIT
#include "run_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "messages.h"
#include "replaced_file.h"
#include "worker_thread.h"

namespace pel {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the count file's lock, waiting while another run holds it. A file system that
// keeps no locks is used unlocked.
void lock_count_file(int fd, bool& told) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  if (!told) std::fputs(text::waiting_for_count_file, stderr);
  told = true;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// A file of nobody else's knowing: the lock is free unless the file system keeps none.
void lock_new_file(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Used unlocked, as any count file on such a file system.
  }
}

// An old count file is replaced by a new one rather than truncated where nothing but its
// inode can tell the two apart: this user's, under no other name, and not what a standard
// stream is open on (output that would go on into the old file, or input read from it).
bool replaceable(const struct stat& old) {
  return old.st_nlink == 1 && old.st_uid == ::geteuid() &&
         !open_on_descriptors(old, STDIN_FILENO, STDERR_FILENO);
}

// From this size on, an old count file is let go of on a thread of its own.
constexpr off_t large_old_file_bytes = off_t{16} << 20;

// Closing the last descriptor of a replaced count file frees its blocks, which for a large
// file on a disk that discards them takes long (78 ms at 600 MB on the development
// machine's ext4), and the run would wait for it before its first line: a thread of its
// own closes it while the scan runs instead. Runs that wait for the old file's lock are
// let go with it, as before, only later.
void let_go_of_old_file(int fd, const struct stat& old) {
  if (old.st_size >= large_old_file_bytes) {
    try {
      start_worker([fd] { ::close(fd); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to spare: closed here.
    }
  }
  ::close(fd);
}

}  // namespace

CountFile create_count_file() {
  bool told = false;
  for (;;) {
    const int fd = ::open(text::count_file_name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      ::close(fd);
      return {};
    }
    if (!S_ISREG(held.st_mode)) return {fd, -1};  // a FIFO or a device, used as found
    lock_count_file(fd, told);
    // The run that held the lock may have left another file under the name, or none: the
    // lock must be on the file this run uses.
    struct stat named {};
    if (::lstat(text::count_file_name, &named) != 0 || !same_file(held, named)) {
      ::close(fd);
      continue;
    }
    // What the name says now, with the lock held, not before the wait.
    if (named.st_size > 0 && replaceable(named)) {
      // The new file is locked before its name is, so no other run can take it first;
      // runs waiting for the old one find the name moved on and try again.
      int writer = -1;
      const int fresh = replace_with_empty_file(text::count_file_name, named, [&](int made) {
        lock_new_file(made);
        writer = ::fcntl(made, F_DUPFD_CLOEXEC, 0);
        return writer >= 0;
      });
      if (fresh >= 0) {
        let_go_of_old_file(fd, named);
        return {writer, fresh};
      }
      if (writer >= 0) ::close(writer);
    }
    const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (writer < 0 || (named.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
      if (writer >= 0) ::close(writer);
      ::close(fd);
      return {};
    }
    // ext4 marks a file cut to nothing for a flush at its next close (auto_da_alloc), which
    // would come at the end of the run and start 600 MB of counts on their way to the disk
    // while the user waits (0.1 s at 16384 x 10240). Closing it now, empty, clears the mark.
    if (named.st_size > 0) {
      const int reopened = ::open(text::count_file_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (reopened >= 0) ::close(reopened);
    }
    return {writer, fd};
  }
}

int open_count_file_for_reading(const CountFile& counts) {
  const int fd = ::open(text::count_file_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || counts.lock < 0) return fd;
  struct stat now {
  }, held{};
  if (::fstat(fd, &now) != 0 || ::fstat(counts.lock, &held) != 0 || !same_file(now, held)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

ImageFile create_image_file(const char* name, int count_fd) {
  struct stat counts {};
  if (::fstat(count_fd, &counts) != 0) return {};
  return create_replaced_file(name, &counts);
}

bool install_image_file(ImageFile& image) { return install_replaced_file(image); }

void discard_image_file(ImageFile& image) { discard_replaced_file(image); }

}  // namespace pel
