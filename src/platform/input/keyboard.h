#pragma once
// The key queue: a poll that returns at once and removes the key it reports, waits at menus and
// prompts (the only places a script's plain characters are typed), and line input with echo.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/input/key_script.h"
#include "platform/input/keys.h"
#include "platform/virtual_clock.h"

namespace morvik {

class Display;

class Keyboard {
 public:
  // While a scripted delay runs, an empty waiting poll lets this much virtual time pass.
  static constexpr VirtualClock::Nanos kWaitStepNanos = 10'000'000;
  static constexpr std::size_t kMaxLineLength = 120;

  explicit Keyboard(VirtualClock& clock) : clock_(clock) {}

  void SetScript(KeyScript script);
  bool ScriptUsedUp() const { return pos_ >= script_.size(); }

  // A key pressed on the real keyboard (window front end).
  void Press(Key key) { queue_.push_back(key); }

  // The poll of the engines and of the key flushes: takes a waiting key, if any. A scripted key
  // whose delay has run out has been pressed and is taken here too; plain script characters are not.
  std::optional<Key> Poll();

  // A menu or prompt starts waiting for a key (one call per wait; snapshots are taken here).
  void BeginWait();
  // A poll from inside a menu or prompt wait: also types the script's next plain character.
  // When nothing can come, calls the idle handler (which may end a headless run).
  std::optional<Key> PollWaiting();
  // BeginWait, then waiting polls until a key comes.
  Key WaitForKey();
  // Reads one line with echo at the display's cursor: printable characters, Backspace, Enter.
  // With `keep_on_row` the echo never leaves the cursor's row: a line longer than the room to
  // the row's end shows its last characters there.
  std::string ReadLine(Display& display, bool keep_on_row = false);

  // Called by BeginWait.
  void SetWaitHook(std::function<void()> hook) { wait_hook_ = std::move(hook); }
  // Called when a waiting poll finds no key and the script has nothing more to give.
  void SetIdleHandler(std::function<void()> idle) { idle_ = std::move(idle); }

 private:
  void UpdateScript();

  VirtualClock& clock_;
  std::deque<Key> queue_;
  KeyScript script_;
  std::size_t pos_ = 0;
  bool delay_running_ = false;
  bool timed_ = false;  // the next key item follows a delay: pressed when the delay ends
  VirtualClock::Nanos due_ = 0;      // end of the running delay
  VirtualClock::Nanos reached_ = 0;  // when the script reached its current item
  std::function<void()> wait_hook_;
  std::function<void()> idle_;
};

}  // namespace morvik
