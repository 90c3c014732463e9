/*
 * Converts between milliseconds since 1970 and the log's fixed 24-character UTC text, using the
 * platform's UTC calendar functions so that the local time zone plays no part.
 */
#include "log/picture_record.h"

#include <cstdio>
#include <ctime>

namespace morvik::log {

std::string UtcText(std::int64_t utc_ms) {
  // Rounds down before 1970 too, keeping the milliseconds in 0..999: -1 gives second -1 and 999
  // ms, the last millisecond of 1969.
  const std::time_t seconds = static_cast<std::time_t>(utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000);
  const int ms = static_cast<int>(utc_ms - static_cast<std::int64_t>(seconds) * 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
  return text;
}

std::optional<std::int64_t> ParseUtcText(const std::string& text) {
  std::tm utc{};
  int ms = 0, consumed = 0;
  // %n is not counted among the seven conversions; consumed stays 0 unless the final Z matched as
  // well.
  if (text.size() != 24 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &utc.tm_year, &utc.tm_mon,
                                       &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &ms, &consumed) != 7 ||
      consumed != 24)
    return std::nullopt;
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&utc)) * 1000 + ms;
}

}  // namespace morvik::log
