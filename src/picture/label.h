#pragma once
// A call sign drawn into a picture's top left, in the station's 8 x 16 console font, white on a
// black box, each font pixel enlarged so the text stays readable after an SSTV or fax
// transmission (capitals 20 rows high in a picture of 256 rows, about 8 %).
#include <string>

#include "picture/image.h"

namespace morvik::picture {

// Font pixels per text pixel for a picture of that size (at least 1).
int LabelScale(int width, int height);
// `text` is UTF-8; characters beyond Latin-1 show as '?'; what does not fit the width is left off.
// Returns how many characters were drawn (the caller warns when that is not all).
int DrawLabel(Image& image, const std::string& text);
// The number of characters `text` has as a label (after the Latin-1 conversion).
int LabelLength(const std::string& text);

}  // namespace morvik::picture
