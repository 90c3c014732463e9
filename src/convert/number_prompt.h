#pragma once
// A prompt that reads a number: the prompt and "? ", one typed line, and "Redo from start" with
// the prompt again for an answer that is not a number; "q" or "Q" cancels.
#include <optional>
#include <string_view>

namespace morvik {

struct Station;

// A decimal number as typed: blanks around it, an optional sign, digits with an optional point,
// an optional exponent. Anything else (empty, letters, two numbers) is none. A number too large
// for a double gives an infinity of its sign.
std::optional<double> ParseNumber(std::string_view text);

// The number typed, or none for the answer "q" or "Q".
std::optional<double> NumberPrompt(Station& station, std::string_view prompt);

// Rounds to the nearest whole number, a half to the even neighbour, and limits it to lo..hi.
int RoundAndLimit(double value, int lo, int hi);

}  // namespace morvik
