/*
 * Merges real key presses and a script into one queue, with the script's delays measured on the
 * virtual clock. UpdateScript moves keys whose delay has ended into the queue. Poll takes from the
 * queue without waiting; PollWaiting also hands out plain script keys, so a menu or prompt wait is
 * what uses them up. WaitForKey and ReadLine call BeginWait once and then loop on PollWaiting.
 */
#include "platform/input/keyboard.h"

#include <algorithm>
#include <cmath>

#include "platform/screen/display.h"

namespace morvik {

void Keyboard::SetScript(KeyScript script) {
  script_ = std::move(script);
  pos_ = 0;
  delay_running_ = timed_ = false;
  reached_ = clock_.Now();
  UpdateScript();
}

void Keyboard::UpdateScript() {
  while (pos_ < script_.size()) {
    const ScriptItem& item = script_[pos_];
    if (item.is_delay) {
      if (!delay_running_) {
        delay_running_ = true;
        // Counts from reached_, not from now: with {+2}a{+3}b the keys fall due 2 s and 5 s after
        // the start, even if the first poll comes at 4 s.
        due_ = reached_ + static_cast<VirtualClock::Nanos>(std::llround(item.delay_seconds * 1e9));
      }
      if (clock_.Now() < due_) return;
      delay_running_ = false;
      timed_ = true;
      reached_ = due_;  // what follows the delay is reached when it ends, however late a poll sees it
      ++pos_;
      continue;
    }
    if (!timed_) return;  // a plain character waits for a menu or prompt
    queue_.push_back(item.key);
    timed_ = false;
    ++pos_;
  }
}

std::optional<Key> Keyboard::Poll() {
  if (pos_ < script_.size()) UpdateScript();
  if (queue_.empty()) return std::nullopt;
  const Key k = queue_.front();
  queue_.pop_front();
  if (pos_ < script_.size()) UpdateScript();
  return k;
}

void Keyboard::BeginWait() {
  if (wait_hook_) wait_hook_();
}

std::optional<Key> Keyboard::PollWaiting() {
  if (auto k = Poll()) return k;
  if (pos_ < script_.size() && !script_[pos_].is_delay) {
    const Key k = script_[pos_].key;
    ++pos_;
    // A plain key is reached when a wait takes it, so a delay behind it starts at this moment.
    reached_ = clock_.Now();
    UpdateScript();
    return k;
  }
  if (delay_running_) {
    // Never steps past the delay's end, yet by at least 1 ns: 25 ms left pass as 10, 10 and 5 ms.
    clock_.Advance(std::min(kWaitStepNanos, std::max<VirtualClock::Nanos>(due_ - clock_.Now(), 1)));
    return Poll();
  }
  if (idle_) idle_();
  return Poll();
}

Key Keyboard::WaitForKey() {
  BeginWait();
  for (;;)
    if (auto k = PollWaiting()) return *k;
}

std::string Keyboard::ReadLine(Display& display, bool keep_on_row) {
  BeginWait();
  std::string line;
  const int row = display.CursorRow(), column = display.CursorColumn();
  const std::size_t room = static_cast<std::size_t>(std::max(display.TextColumns() - column + 1, 1));
  // The field from the starting column to the row's end, showing the line's tail.
  auto redraw = [&] {
    const std::size_t shown = std::min(line.size(), room);
    display.Locate(row, column);
    display.Print(std::string_view(line).substr(line.size() - shown));
    if (shown < room) {
      display.Print(std::string(room - shown, ' '));
      display.Locate(row, column + static_cast<int>(shown));
    }
  };
  for (;;) {
    const auto k = PollWaiting();
    if (!k || !k->IsCharacter()) continue;
    const char c = k->Character();
    if (c == Key::kEnter || c == '\n') return line;
    if (c == Key::kBackspace || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        // The character is already gone here, so a length still at or above room means the row
        // showed only a tail, which must move right by one.
        if (keep_on_row && line.size() >= room) redraw();
        else display.EraseBack();
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 32 || line.size() >= kMaxLineLength) continue;
    line += c;
    if (keep_on_row && line.size() > room) redraw();
    else display.Print(std::string_view(&c, 1));
  }
}

}  // namespace morvik
