// SPDX-License-Identifier: MIT
#include "removed_on_signal.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pel {
namespace {

// The path lives in static storage, so the handler needs nothing that could move or be
// freed; the flag, lock-free, says when the copy is whole.
char named_path[PATH_MAX];
std::atomic<bool> named{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool remove_on_signal(const char* path) {
  named.store(false);
  const std::size_t length = std::strlen(path);
  if (length >= sizeof named_path) return false;
  std::memcpy(named_path, path, length + 1);
  named.store(true);
  return true;
}

void keep_on_signal() { named.store(false); }

void remove_named_file_on_signal() {
  if (named.exchange(false)) ::unlink(named_path);
}

}  // namespace pel
