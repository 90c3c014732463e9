/*
 * Builds complete HTML pages as strings from a gallery view or a single picture record. Head opens
 * the document up to the main element and kTail closes it, so a page's own markup has to stand
 * between the two. Text from records and queries passes through Html where it enters the markup,
 * and filter values go through UrlComponent first when they become part of a link. The gallery's
 * form and its paging links carry the same filter names, so a chosen filter survives from page to
 * page.
 */
#include "web/gallery_page.h"

#include <cmath>
#include <cstdio>

#include "web/picture_json.h"
#include "web/text_escape.h"

namespace morvik::web {
namespace {

std::string Head(const std::string& title) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" + Html(title) + " - morvik</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>"
         "<header><h1>" + Html(title) + "</h1><nav><a href=\"/\">Live</a> <a href=\"/gallery\">Gallery</a></nav></header><main>";
}

const char* kTail = "</main></body></html>\n";

// Relies on UtcText putting the date in characters 0 to 9 and the time in 11 to 18: character 10
// becomes a space and whatever follows 18 is dropped. A text shorter than 11 characters would make
// substr throw.
std::string Utc(std::int64_t ms) {
  const std::string t = log::UtcText(ms);
  return t.substr(0, 10) + " " + t.substr(11, 8) + " UTC";
}

// The first option has an empty value, which stands for no filter. When chosen is not among
// values, no option is marked and the browser shows "any". Only values are escaped, so name and
// any must be plain literals.
std::string Select(const char* name, const char* any, const std::vector<std::string>& values, const std::string& chosen) {
  std::string html = "<label>" + std::string(any) + "<select name=\"" + name + "\"><option value=\"\">any</option>";
  for (const auto& v : values)
    html += "<option value=\"" + Html(v) + "\"" + (v == chosen ? " selected" : "") + ">" + Html(v) + "</option>";
  return html + "</select></label>";
}

// The filters as a query string, for the paging links.
std::string FilterQuery(const log::PictureQuery& q) {
  std::string s;
  auto add = [&](const char* name, const std::string& v) {
    // An empty filter is left out, and "&" is written only once something precedes it: mode "A"
    // and fskid "B" give mode=A&fskid=B. The before value is not added, as each paging link
    // decides on it.
    if (!v.empty()) s += std::string(s.empty() ? "" : "&") + name + "=" + UrlComponent(v);
  };
  add("mode", q.mode);
  add("source", q.source);
  add("day", q.day);
  add("fskid", q.fskid);
  return s;
}

std::string Figure(const std::optional<double>& v, int decimals, const char* unit, bool sign = false) {
  if (!v || !std::isfinite(*v)) return "-";
  char text[64];
  // The unit is passed as an argument, not as part of the format, so " %" prints literally. With
  // sign, 12.34 at one decimal and " Hz" becomes "+12.3 Hz".
  std::snprintf(text, sizeof text, sign ? "%+.*f%s" : "%.*f%s", decimals, *v, unit);
  return text;
}

}  // namespace

std::string GalleryHtml(const GalleryView& view) {
  const auto& q = view.query;
  std::string html = Head("Gallery");
  html += "<form class=\"filters\" method=\"get\" action=\"/gallery\">";
  html += Select("mode", "Mode", view.modes, q.mode);
  html += Select("source", "Source", view.sources, q.source);
  if (!view.call_signs.empty()) html += Select("fskid", "Call sign", view.call_signs, q.fskid);
  html += "<label>Day (UTC)<input type=\"date\" name=\"day\" value=\"" + Html(q.day) + "\"></label>";
  html += "<button type=\"submit\">Show</button></form>";
  if (view.pictures.empty()) html += "<p class=\"muted\">No pictures" + std::string(q.before > 0 ? " older than these." : " yet.") + "</p>";
  html += "<ul class=\"grid\" id=\"pictures\">";
  for (const auto& p : view.pictures) {
    const std::string alt = p.mode + " at " + Utc(p.start_utc_ms);
    html += "<li data-id=\"" + std::to_string(p.id) + "\"><a href=\"" + PicturePageUrl(p.id) + "\">";
    if (!p.thumb.empty())
      html += "<img src=\"" + ThumbUrl(p.id) + "\" alt=\"" + Html(alt) + "\" loading=\"lazy\">";
    else
      html += Html(p.mode);
    html += "</a><div class=\"caption\">" + Html(p.mode) + " " + Html(Utc(p.start_utc_ms)) + "</div>";
    html += "<div class=\"caption muted\">" + Html(p.source) + (p.fskid.empty() ? "" : " " + Html(p.fskid)) + "</div></li>";
  }
  html += "</ul><nav class=\"paging\">";
  const std::string filters = FilterQuery(q);
  if (q.before > 0) html += "<a href=\"/gallery" + (filters.empty() ? "" : "?" + Html(filters)) + "\">Newest</a> ";
  // back() needs a non-empty list. The last picture's id becomes the next page's before, so
  // pictures must arrive in paging order. Html covers the joined query because its "&" stands
  // inside an attribute.
  if (view.more && !view.pictures.empty())
    html += "<a rel=\"next\" href=\"/gallery?" + Html(filters + (filters.empty() ? "" : "&") + "before=" +
                                                     std::to_string(view.pictures.back().id)) + "\">Older</a>";
  return html + "</nav>" + kTail;
}

std::string PictureHtml(const log::PictureRecord& p) {
  std::string html = Head(p.mode + " " + Utc(p.start_utc_ms));
  html += "<p class=\"full\"><img src=\"" + PictureFileUrl(p.id) + "\" alt=\"" + Html(p.mode) + "\" width=\"" +
          std::to_string(p.width) + "\" height=\"" + std::to_string(p.height) + "\"></p>";
  html += "<p><a href=\"" + PictureFileUrl(p.id) + "?download=1\" download>Download the PNG</a> (" + Html(p.png) + ")</p>";
  html += "<table class=\"figures\">";
  auto row = [&](const char* name, const std::string& value) {
    html += "<tr><th>" + std::string(name) + "</th><td>" + Html(value) + "</td></tr>";
  };
  row("Mode", p.mode);
  row("VIS", p.vis ? std::to_string(*p.vis) : "-");
  row("Source", p.source.empty() ? "-" : p.source);
  row("Recording", p.recording.empty() ? "live" : p.recording);
  row("Start", Utc(p.start_utc_ms));
  row("End", Utc(p.end_utc_ms));
  row("Size", std::to_string(p.width) + " x " + std::to_string(p.height));
  row("Lines received", std::to_string(p.lines));
  // The record holds a fraction: 0.987 is shown as "99 %".
  row("Complete", p.complete ? Figure(*p.complete * 100, 0, " %") : "-");
  row("SNR", Figure(p.snr_db, 1, " dB"));
  row("Tuning offset", Figure(p.offset_hz, 1, " Hz", true));
  row("Clock", Figure(p.clock_ppm, 1, " ppm", true));
  if (!p.levels.empty()) row("Levels", p.levels);
  if (!p.fskid.empty()) row("Call sign (FSK ID)", p.fskid);
  if (p.ioc > 0) row("IOC", std::to_string(p.ioc));
  if (p.lpm > 0) row("Lines a minute", std::to_string(p.lpm));
  html += "</table>";
  return html + kTail;
}

std::string NotFoundHtml() { return Head("Not found") + "<p>Nothing here.</p>" + kTail; }

}  // namespace morvik::web
