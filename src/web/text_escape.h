#pragma once
// Text that came off the air or from a file name, made safe where it lands: HTML text and
// attribute values, and JSON string literals that may sit inside a page.
#include <string>
#include <string_view>

namespace morvik::web {

// &, <, >, " and ' as entities; bytes that are not UTF-8 as U+FFFD.
std::string Html(std::string_view text);
// A JSON string literal, quotes included. Control characters, <, >, &, U+2028 and U+2029 as
// \u escapes (so the literal is safe inside a page as well); bytes that are not UTF-8 are taken
// as Latin-1.
std::string JsonString(std::string_view text);
// A query value for a URL: everything but unreserved characters percent-encoded.
std::string UrlComponent(std::string_view text);

}  // namespace morvik::web
