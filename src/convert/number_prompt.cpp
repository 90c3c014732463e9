/*
 * Reads a typed number and makes it usable as an int. NumberPrompt repeats its question until
 * ParseNumber accepts the answer or q cancels; RoundAndLimit turns such a value, infinities
 * included, into an int within the caller's limits.
 */
#include "convert/number_prompt.h"

#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(' ');
  const std::string s(text.substr(first, last - first + 1));
  // Checked by hand first: strtod would also take "inf", "nan" and hexadecimal forms.
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "-" and "." do
  // not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);  // out of range: HUGE_VAL of the sign, or 0
}

std::optional<double> NumberPrompt(Station& station, std::string_view prompt) {
  for (;;) {
    const std::string answer = PromptLine(station, prompt);
    if (answer == "q" || answer == "Q") return std::nullopt;
    if (const auto n = ParseNumber(answer)) return *n;
    station.platform.display.PrintLine("Redo from start");
  }
}

int RoundAndLimit(double value, int lo, int hi) {
  const int saved = std::fegetround();
  // nearbyint follows the current rounding mode, so the mode is set here and put back afterwards:
  // 2.5 gives 2 and 3.5 gives 4.
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(value);
  std::fesetround(saved);
  if (!(r >= lo)) return lo;  // also catches a NaN
  // A positive infinity has to stop here, because casting a value that int cannot hold is
  // undefined.
  if (r > hi) return hi;
  return static_cast<int>(r);
}

}  // namespace morvik
