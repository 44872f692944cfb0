// SPDX-License-Identifier: MIT
#include "replaced_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "blocked_signals.h"
#include "removed_on_signal.h"

namespace pel {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_refused(const struct stat& file, const struct stat* refused) {
  return refused != nullptr && same_file(file, *refused);
}

// Closes fd keeping the errno of the failure that made the caller give it up.
void close_keeping_errno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// Standard output or error under a name of its own (/dev/stdout, /proc/self/fd/1): written
// in place, as the descriptor it is.
bool is_standard_output(const struct stat& file) {
  return open_on_descriptors(file, STDOUT_FILENO, STDERR_FILENO);
}

// Writing straight into the file named, truncating a regular one.
int open_fd_in_place(const char* name, const struct stat* refused) {
  // Open without truncating first, so that a refused file survives.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  if (is_refused(file, refused)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (S_ISREG(file.st_mode) && ::ftruncate(fd, 0) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  return fd;
}

ReplacedFile open_in_place(const char* name, const struct stat* refused) {
  ReplacedFile file;
  file.fd = open_fd_in_place(name, refused);
  return file;
}

std::string random_suffix() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Any name does: O_EXCL and the next attempt deal with one that is taken.
    static unsigned counter = 0;
    unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761u ^
                   static_cast<unsigned>(std::time(nullptr)) ^ ++counter * 40503u;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 1103515245u + 12345u;
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += letters[b % (sizeof letters - 1)];
  return suffix;
}

// Creates ".NAME.XXXXXX" beside target, with the permissions of any new file (0666 less the
// umask). It is named for removal on a signal in the same breath, so no signal leaves it
// behind. -1 when no such file can be made.
int create_temporary(const std::string& target, std::string& temporary) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string prefix = folder + "." + target.substr(slash + 1) + ".";
  int error = ENAMETOOLONG;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = prefix + random_suffix();
    int fd = -1;
    error = ENAMETOOLONG;
    {
      // Every signal held off: a file created is at once named for removal.
      const BlockedSignals held(every_signal());
      if (remove_on_signal(temporary.c_str())) {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (fd < 0) keep_on_signal();
      }
    }
    if (fd >= 0) return fd;
    if (error != EEXIST) break;
  }
  temporary.clear();
  errno = error;
  return -1;
}

// The folder that holds path, with its final slash ("." for a bare name).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The temporary file for file.target, and a second descriptor on it that stays open after
// the writer closes its own, for the flush before the rename. False, with nothing left
// behind, when either cannot be had.
bool open_temporary(ReplacedFile& file) {
  file.fd = create_temporary(file.target, file.temporary);
  if (file.fd < 0) return false;
  file.flush_fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (file.flush_fd >= 0) return true;
  ::close(file.fd);
  file.fd = -1;
  discard_replaced_file(file);
  return false;
}

// Flushes the folder that holds path, so that a rename in it lasts. The file is in place
// whatever this says: a failure here leaves nothing better to do.
void flush_folder_of(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// In a folder with the sticky bit (such as /tmp) only the file's owner, the folder's or
// root may rename another file over it: for anyone else the finished file could not take
// its place, though the file itself may be written.
bool only_in_place(const std::string& target, const struct stat& old) {
  struct stat info {};
  if (::stat(folder_of(target).c_str(), &info) != 0 || (info.st_mode & S_ISVTX) == 0) {
    return false;
  }
  const uid_t user = ::geteuid();
  return user != 0 && user != old.st_uid && user != info.st_uid;
}

// The replacement of an existing file keeps its owner where the user may set it, and its
// permissions. The owner goes first: changing it clears set-user and set-group bits. What
// the new file has already is left alone: each change is a write to the disk's journal.
void keep_owner_and_mode(int fd, const struct stat& old) {
  struct stat now {};
  const bool known = ::fstat(fd, &now) == 0;
  if (!known || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not this user's to give: the new file is the user's own, as any file written is.
    }
    if (::fstat(fd, &now) != 0) now.st_mode = 0;
  }
  if ((now.st_mode & 07777) != (old.st_mode & 07777) && ::fchmod(fd, old.st_mode & 07777) != 0) {
    // Nothing better to do than to keep the permissions of a new file.
  }
}

// The group and permissions of old for the new file fd, this user's as old is: false when
// either cannot be given.
bool take_group_and_mode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_gid != old.st_gid) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return false;
    if (::fstat(fd, &now) != 0) return false;
  }
  return (now.st_mode & 07777) == (old.st_mode & 07777) || ::fchmod(fd, old.st_mode & 07777) == 0;
}

ReplacedFile replace_existing(const char* name, const struct stat* refused) {
  // Replacing the file takes only the folder's permission; the file's own must allow it too.
  const int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat old {};
  if (::fstat(fd, &old) != 0) {
    close_keeping_errno(fd);
    return {};
  }
  if (is_refused(old, refused)) {
    ::close(fd);
    errno = EINVAL;
    return {};
  }
  ReplacedFile file;
  if (char* resolved = ::realpath(name, nullptr)) {  // a link is followed to its file
    file.target = resolved;
    std::free(resolved);
    if (S_ISREG(old.st_mode) && !only_in_place(file.target, old)) open_temporary(file);
  }
  if (file.fd < 0) {
    // No second file can stand beside it (a folder the user may not write, a name too
    // long for the temporary one) or take its place: it is written in place, as it always
    // was.
    ::close(fd);
    return open_in_place(name, refused);
  }
  ::close(fd);
  keep_owner_and_mode(file.fd, old);
  return file;
}

}  // namespace

bool open_on_descriptors(const struct stat& file, int first, int last) {
  for (int fd = first; fd <= last; ++fd) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && same_file(s, file)) return true;
  }
  return false;
}

int replace_with_empty_file(const char* name, const struct stat& old,
                            const std::function<bool(int)>& prepare) {
  std::string temporary;
  const int fd = create_temporary(name, temporary);
  if (fd < 0) return -1;
  const bool ready = take_group_and_mode(fd, old) && prepare(fd);
  int error = errno;
  bool moved = false;
  {
    // Every signal held off: a file renamed is at once forgotten for removal.
    const BlockedSignals held(every_signal());
    if (ready) {
      moved = ::rename(temporary.c_str(), name) == 0;
      error = errno;
    }
    if (!moved) ::unlink(temporary.c_str());
    keep_on_signal();
  }
  if (moved) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

ReplacedFile create_replaced_file(const char* name, const struct stat* refused) {
  const std::string given = name;
  struct stat found {};
  if (::stat(name, &found) == 0) {
    if (S_ISREG(found.st_mode) && !is_standard_output(found)) {
      return replace_existing(name, refused);
    }
  } else if (errno == ENOENT && ::lstat(name, &found) != 0 && !given.empty() &&
             given.back() != '/') {
    // A new file (a link to nowhere is followed as always, in place).
    ReplacedFile file;
    file.target = given;
    if (open_temporary(file)) return file;
  }
  return open_in_place(name, refused);
}

bool install_replaced_file(ReplacedFile& file) {
  if (file.temporary.empty()) return true;
  // The file reaches the disk before its name does: a power cut just after the rename must
  // not leave an empty or partial file where the old one was. A file system with nothing
  // to flush says EINVAL.
  int error = 0;
  while (::fsync(file.flush_fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL) error = errno;
    break;
  }
  ::close(file.flush_fd);
  file.flush_fd = -1;
  bool moved = false;
  {
    // Every signal held off: a file renamed is at once forgotten for removal.
    const BlockedSignals held(every_signal());
    if (error == 0) {
      moved = ::rename(file.temporary.c_str(), file.target.c_str()) == 0;
      error = errno;
    }
    if (!moved) ::unlink(file.temporary.c_str());
    keep_on_signal();
  }
  file.temporary.clear();
  if (moved) flush_folder_of(file.target);
  errno = error;
  return moved;
}

void discard_replaced_file(ReplacedFile& file) {
  if (file.flush_fd >= 0) ::close(file.flush_fd);
  file.flush_fd = -1;
  if (file.temporary.empty()) return;
  {
    // Every signal held off: a file removed is at once forgotten for removal.
    const BlockedSignals held(every_signal());
    ::unlink(file.temporary.c_str());
    keep_on_signal();
  }
  file.temporary.clear();
}

}  // namespace pel
