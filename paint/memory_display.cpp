#include "memory_display.h"

#include <unistd.h>

#include <deque>

#include "console.h"
#include "terminal_keys.h"

namespace pel {
namespace {

class MemoryDisplay final : public Display {
 public:
  // On a terminal the waits still take single keys without echo.
  MemoryDisplay() { console_begin_key_watch(); }
  ~MemoryDisplay() override { console_end(); }

  void mode_changed(const Screen&) override {}
  void colours_changed(const Screen&) override {}
  void pel_written(const Screen&, int, int) override {}
  int wait_key(const Screen&) override {
    if (!keys_.empty()) return take_first(keys_);
    const int key = console_wait_key();
    if (key < 0 || !isatty(STDIN_FILENO)) return key;
    add_terminal_key(key, keys_);
    return take_first(keys_);
  }

 private:
  std::deque<int> keys_;  // the rest of a key press that gives two characters
};

}  // namespace

std::unique_ptr<Display> open_memory_display() { return std::make_unique<MemoryDisplay>(); }

}  // namespace pel
