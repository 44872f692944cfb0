// SPDX-License-Identifier: MIT
#include "memory_display.h"

#include <optional>

#include "console.h"
#include "console_keys.h"
#include "pc_keys.h"

namespace pel {
namespace {

class MemoryDisplay final : public Display {
 public:
  // On a terminal the waits still take single keys without echo, from the graphics screen
  // to the text screen.
  void mode_changed(const Screen& screen) override {
    if (screen.mode != VideoMode::graphics_320x200) {
      watch_.reset();
    } else if (!watch_) {
      watch_.emplace();
    }
  }
  void colours_changed(const Screen&) override {}
  void pel_written(const Screen&, int, int) override {}
  int wait_key(const Screen&) override { return take_key(keys_); }

 private:
  std::optional<KeyWatch> watch_;
  PcKeys keys_;
};

}  // namespace

std::unique_ptr<Display> open_memory_display() { return std::make_unique<MemoryDisplay>(); }

}  // namespace pel
