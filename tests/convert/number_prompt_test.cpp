/*
 * Checks the path from a typed answer to a usable number, one stage at a time. ParseNumber turns
 * text into a double or nothing, RoundAndLimit brings a double into an integer range, and
 * NumberPrompt asks again until the text parses, here fed by scripted keys and read back from the
 * display.
 */
#include "convert/number_prompt.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_rig.h"

namespace morvik {
namespace {

TEST(NumberPrompt, ParsesDecimalNumbersOnly) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"10", 10},       {"  10.5 ", 10.5}, {"-5", -5},   {"+7", 7},        {".5", 0.5},      {"5.", 5},
      {"1e2", 100},     {"1.5E-1", 0.15},  {"", {}},     {"   ", {}},      {"abc", {}},      {"12abc", {}},
      {"1 2", {}},      {"inf", {}},       {"nan", {}},  {"0x10", {}},     {"1e", {}},       {"-", {}},
      {".", {}},        {"10,5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(ParseNumber("1e999"), HUGE_VAL);
  EXPECT_EQ(ParseNumber("-1e999"), -HUGE_VAL);
  // The double nearest to 110 nines is 1e110, so exact equality holds; cutting long input short
  // would give less.
  EXPECT_EQ(ParseNumber(std::string(110, '9')), 1e110);
}

TEST(NumberPrompt, RoundsHalfToEvenAndLimits) {
  const struct {
    double in;
    int out;
  } cases[] = {{10.5, 10}, {11.5, 12}, {200, 128}, {-5, 0},      {0.5, 0},        {127.5, 128},
               {128.5, 128}, {10.49, 10}, {-0.4, 0}, {HUGE_VAL, 128}, {-HUGE_VAL, 0}, {1e300, 128}};
  // Limiting has to come before the conversion: a double such as 1e300 has no defined int value.
  for (const auto& c : cases) EXPECT_EQ(RoundAndLimit(c.in, 0, 128), c.out) << c.in;
}

TEST(NumberPrompt, RefusesAnswersThatAreNoNumberUntilOneIs) {
  test::Rig rig("x{enter}{enter}1 2{enter}11.5{enter}");
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kText80x25);
  EXPECT_EQ(NumberPrompt(rig.st(), "Starting pixel(0-128)"), 11.5);
  auto row = [&](int r) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += d.CharAt(r, c);
    // On a blank row npos + 1 wraps to 0, which gives an empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(1), "Starting pixel(0-128)? x");
  EXPECT_EQ(row(2), "Redo from start");
  EXPECT_EQ(row(3), "Starting pixel(0-128)?");
  EXPECT_EQ(row(4), "Redo from start");
  EXPECT_EQ(row(5), "Starting pixel(0-128)? 1 2");
  EXPECT_EQ(row(6), "Redo from start");
  EXPECT_EQ(row(7), "Starting pixel(0-128)? 11.5");
}

}  // namespace
}  // namespace morvik
