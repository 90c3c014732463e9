#pragma once
// The live page, its script and the style sheet, built into the program from src/web/assets/.
#include <string_view>

namespace morvik::web::assets {

extern const std::string_view kLiveHtml;
extern const std::string_view kLiveJs;
extern const std::string_view kStyleCss;

}  // namespace morvik::web::assets
