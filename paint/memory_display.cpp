#include "memory_display.h"

#include "console.h"

namespace pel {
namespace {

class MemoryDisplay final : public Display {
 public:
  // On a terminal the waits still take single keys without echo.
  MemoryDisplay() { console_begin_key_watch(); }
  ~MemoryDisplay() override { console_end(); }

  void mode_changed(const Screen&) override {}
  void colours_changed(const Screen&) override {}
  void pel_written(const Screen&) override {}
  int wait_key(const Screen&) override { return console_wait_key(); }
};

}  // namespace

std::unique_ptr<Display> open_memory_display() { return std::make_unique<MemoryDisplay>(); }

}  // namespace pel
