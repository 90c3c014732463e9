#include "platform/input/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/input/key_script.h"
#include "platform/process.h"
#include "platform/screen/display.h"
#include "platform/virtual_clock.h"

namespace morvik {
namespace {

constexpr VirtualClock::Nanos kSecond = 1'000'000'000;

std::vector<int> Codes(const KeyScript& s) {
  std::vector<int> out;
  for (const ScriptItem& i : s) out.push_back(i.is_delay ? -static_cast<int>(i.delay_seconds * 1000) : i.key.code);
  return out;
}

TEST(KeyScript, ParsesCharactersNamedKeysAndDelays) {
  const struct {
    const char* text;
    std::vector<int> codes;  // key codes; a delay as minus its milliseconds
  } cases[] = {
      {"", {}},
      {"1Sq", {'1', 'S', 'q'}},
      {"a{enter}{ESC}{bs}", {'a', 13, 27, 8}},
      {"{f1}{F10}{up}{down}{left}{right}", {Key::kF1, Key::kF1 + 9, Key::kUp, Key::kDown, Key::kLeft, Key::kRight}},
      {"{{}x", {'{', '}', 'x'}},
      {"1{+60}a", {'1', -60000, 'a'}},
      {"{+0.5}{+2}", {-500, -2000}},
      {"a\nb\r\n", {'a', 'b'}},  // line breaks in a script file are layout
      {"{space}{tab}", {' ', '\t'}},
  };
  for (const auto& c : cases) EXPECT_EQ(Codes(ParseKeyScript(c.text)), c.codes) << c.text;
}

TEST(KeyScript, RefusesAMalformedScriptNamingThePosition) {
  const struct {
    const char* text;
    std::size_t position;  // 0-based offset of the faulty item
    const char* says;
  } cases[] = {
      {"ab{foo}c", 2, "unknown key {foo}"}, {"{}", 0, "unknown key {}"},  {"xy{enter", 2, "without a closing"},
      {"q{+}", 1, "bad delay"},             {"{+-1}a", 0, "bad delay"},   {"{+ 5}", 0, "bad delay"},
      {"{+5s}", 0, "bad delay"},            {"{+nan}", 0, "bad delay"},   {"{f11}", 0, "unknown key"},
  };
  for (const auto& c : cases) {
    try {
      ParseKeyScript(c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const KeyScriptError& e) {
      EXPECT_EQ(e.position(), c.position) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("position " + std::to_string(c.position + 1)), std::string::npos);
    }
  }
}

// A keyboard on its own clock; a wait that finds nothing more to give ends like a headless run.
struct KeyboardRig {
  explicit KeyboardRig(const std::string& script) : keyboard(clock) {
    keyboard.SetScript(ParseKeyScript(script));
    keyboard.SetIdleHandler([] { throw ProgramExit{0}; });
  }
  VirtualClock clock;
  Keyboard keyboard;
};

TEST(Keyboard, PlainCharactersAreTypedOnlyAtMenuAndPromptWaits) {
  KeyboardRig rig("ab");
  EXPECT_FALSE(rig.keyboard.Poll());  // an engine's poll takes no plain script character
  EXPECT_EQ(rig.keyboard.PollWaiting()->code, 'a');
  EXPECT_FALSE(rig.keyboard.Poll());
  EXPECT_EQ(rig.keyboard.WaitForKey().code, 'b');
  EXPECT_TRUE(rig.keyboard.ScriptUsedUp());
  EXPECT_THROW(rig.keyboard.WaitForKey(), ProgramExit);  // used up at a wait: the run ends
  rig.keyboard.Press(Key{'z'});                          // a real key is there for any poll
  EXPECT_EQ(rig.keyboard.Poll()->code, 'z');
}

TEST(Keyboard, DelayStartsWhenTheScriptReachesItAndTheKeyAfterItIsPressedForAnyPoll) {
  KeyboardRig rig("1{+60}a");
  rig.clock.AdvanceTo(100 * kSecond);                 // the menu waits 100 s before taking '1'
  EXPECT_EQ(rig.keyboard.PollWaiting()->code, '1');   // the delay starts now, at 100 s
  rig.clock.AdvanceTo(160 * kSecond - 1);
  EXPECT_FALSE(rig.keyboard.Poll());
  rig.clock.AdvanceTo(160 * kSecond);
  EXPECT_EQ(rig.keyboard.Poll()->code, 'a');          // an engine's poll (the abort key) takes it
  EXPECT_TRUE(rig.keyboard.ScriptUsedUp());
}

TEST(Keyboard, KeyPressedAfterADelayWaitsInTheQueueUntilTaken) {
  KeyboardRig rig("{+1}x{+1}y");
  rig.clock.AdvanceTo(5 * kSecond);  // nobody polled while both delays ran out
  EXPECT_EQ(rig.keyboard.Poll()->code, 'x');
  EXPECT_EQ(rig.keyboard.Poll()->code, 'y');
  // Back-to-back delays add up from when each is reached, however late a poll sees them.
  KeyboardRig chained("{+1}{+1}k");
  chained.clock.AdvanceTo(1500 * kSecond / 1000);
  EXPECT_FALSE(chained.keyboard.Poll());
  chained.clock.AdvanceTo(2 * kSecond);
  EXPECT_EQ(chained.keyboard.Poll()->code, 'k');
}

TEST(Keyboard, AWaitLetsAScriptedDelayPassInVirtualTime) {
  KeyboardRig rig("{+2.5}q");
  EXPECT_EQ(rig.keyboard.WaitForKey().code, 'q');
  EXPECT_EQ(rig.clock.Now(), 2500 * kSecond / 1000);  // pressed exactly when the delay ended
}

TEST(Keyboard, ReadLineEchoesAndEdits) {
  Display d;
  d.SetMode(DisplayMode::kText80x25);
  const struct {
    const char* script;
    const char* line;
  } cases[] = {
      {"name{enter}", "name"},
      {"ab{bs}c{enter}", "ac"},
      {"{bs}{bs}x{enter}", "x"},                // Backspace on an empty line does nothing
      {"a{f1}{up}{esc}b{tab}{enter}", "ab"},    // keys without a character, and controls, are ignored
      {"a b,\"c\"{enter}", "a b,\"c\""},        // blanks, commas and quotes are kept as typed
      {"{enter}", ""},
  };
  for (const auto& c : cases) {
    KeyboardRig rig(c.script);
    d.Clear();
    d.Print("Name? ");
    EXPECT_EQ(rig.keyboard.ReadLine(d), c.line) << c.script;
    std::string shown;
    for (int col = 1; col <= 20; ++col) shown += d.CharAt(1, col);
    EXPECT_EQ(shown, (std::string("Name? ") + c.line + std::string(14 - std::strlen(c.line), ' ')).substr(0, 20))
        << c.script;
    EXPECT_EQ(d.CursorColumn(), 7 + static_cast<int>(std::strlen(c.line)));  // Enter is not echoed
  }
}

TEST(Keyboard, ReadLineTakesRealKeysAndStopsAtItsLimit) {
  Display d;
  d.SetMode(DisplayMode::kText80x25);
  KeyboardRig rig("");
  for (std::size_t i = 0; i < Keyboard::kMaxLineLength + 5; ++i) rig.keyboard.Press(Key{'x'});
  rig.keyboard.Press(Key{Key::kEnter});
  EXPECT_EQ(rig.keyboard.ReadLine(d), std::string(Keyboard::kMaxLineLength, 'x'));
}

}  // namespace
}  // namespace morvik
