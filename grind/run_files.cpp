#include "run_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "blocked_signals.h"
#include "messages.h"
#include "removed_on_signal.h"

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

// Standard output or error under a name of its own (/dev/stdout, /proc/self/fd/1): written
// in place, as the descriptor it is.
bool is_standard_output(const struct stat& file) {
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && same_file(s, file)) return true;
  }
  return false;
}

// Writing straight into the file named, truncating a regular one.
int open_fd_in_place(const char* name, const struct stat& counts) {
  // Open without truncating first, so that the count file survives a refusal.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat image {};
  if (::fstat(fd, &image) != 0 || same_file(image, counts) ||
      (S_ISREG(image.st_mode) && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

ImageFile open_in_place(const char* name, const struct stat& counts) {
  ImageFile image;
  image.fd = open_fd_in_place(name, counts);
  return image;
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = prefix + random_suffix();
    int fd = -1;
    int error = ENAMETOOLONG;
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
  return -1;
}

// The folder that holds path, with its final slash ("." for a bare name).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The temporary file for image.target, and a second descriptor on it that stays open after
// the writer closes its own, for the flush before the rename. False, with nothing left
// behind, when either cannot be had.
bool open_temporary(ImageFile& image) {
  image.fd = create_temporary(image.target, image.temporary);
  if (image.fd < 0) return false;
  image.flush_fd = ::fcntl(image.fd, F_DUPFD_CLOEXEC, 0);
  if (image.flush_fd >= 0) return true;
  ::close(image.fd);
  image.fd = -1;
  discard_image_file(image);
  return false;
}

// Flushes the folder that holds path, so that a rename in it lasts. The picture is in place
// whatever this says: a failure here leaves nothing better to do.
void flush_folder_of(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// The replacement of an existing picture keeps its owner where the user may set it, and
// its permissions. The owner goes first: changing it clears set-user and set-group bits.
void keep_owner_and_mode(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not this user's to give: the new file is the user's own, as any file written is.
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) {
    // Nothing better to do than to keep the permissions of a new file.
  }
}

// In a folder with the sticky bit (such as /tmp) only the file's owner, the folder's or
// root may rename another file over it: for anyone else the finished picture could not take
// its place, though the file itself may be written.
bool only_in_place(const std::string& target, const struct stat& old) {
  struct stat info {};
  if (::stat(folder_of(target).c_str(), &info) != 0 || (info.st_mode & S_ISVTX) == 0) return false;
  const uid_t user = ::geteuid();
  return user != 0 && user != old.st_uid && user != info.st_uid;
}

ImageFile replace_existing(const char* name, const struct stat& counts) {
  // Replacing the file takes only the folder's permission; the file's own must allow it too.
  const int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat old {};
  if (::fstat(fd, &old) != 0 || same_file(old, counts)) {
    ::close(fd);
    return {};
  }
  ImageFile image;
  if (char* resolved = ::realpath(name, nullptr)) {  // a link is followed to its file
    image.target = resolved;
    std::free(resolved);
    if (S_ISREG(old.st_mode) && !only_in_place(image.target, old)) {
      open_temporary(image);
    }
  }
  if (image.fd < 0) {
    // No second file can stand beside it (a folder the user may not write, a name too
    // long for the temporary one) or take its place: it is written in place, as it always
    // was.
    ::close(fd);
    return open_in_place(name, counts);
  }
  ::close(fd);
  keep_owner_and_mode(image.fd, old);
  return image;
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
    const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (writer < 0 || ::ftruncate(fd, 0) != 0) {
      if (writer >= 0) ::close(writer);
      ::close(fd);
      return {};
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
  const std::string given = name;
  struct stat found {};
  if (::stat(name, &found) == 0) {
    if (S_ISREG(found.st_mode) && !is_standard_output(found)) {
      return replace_existing(name, counts);
    }
  } else if (errno == ENOENT && ::lstat(name, &found) != 0 && !given.empty() &&
             given.back() != '/') {
    // A new file (a link to nowhere is followed as always, in place).
    ImageFile image;
    image.target = given;
    if (open_temporary(image)) return image;
  }
  return open_in_place(name, counts);
}

bool install_image_file(ImageFile& image) {
  if (image.temporary.empty()) return true;
  // The picture reaches the disk before its name does: a power cut just after the rename
  // must not leave an empty or partial file where the old picture was. A file system with
  // nothing to flush says EINVAL.
  int error = 0;
  while (::fsync(image.flush_fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL) error = errno;
    break;
  }
  ::close(image.flush_fd);
  image.flush_fd = -1;
  bool moved = false;
  {
    // Every signal held off: a file renamed is at once forgotten for removal.
    const BlockedSignals held(every_signal());
    if (error == 0) {
      moved = ::rename(image.temporary.c_str(), image.target.c_str()) == 0;
      error = errno;
    }
    if (!moved) ::unlink(image.temporary.c_str());
    keep_on_signal();
  }
  image.temporary.clear();
  if (moved) flush_folder_of(image.target);
  errno = error;
  return moved;
}

void discard_image_file(ImageFile& image) {
  if (image.flush_fd >= 0) ::close(image.flush_fd);
  image.flush_fd = -1;
  if (image.temporary.empty()) return;
  {
    // Every signal held off: a file removed is at once forgotten for removal.
    const BlockedSignals held(every_signal());
    ::unlink(image.temporary.c_str());
    keep_on_signal();
  }
  image.temporary.clear();
}

}  // namespace pel
