// The gallery's server on loopback: every route through real HTTP against a real log and real
// files, what must never be served, text from the air escaped where it lands, and the bounds.
#include "web/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "log/log_reader.h"
#include "log/picture_log.h"
#include "picture/png_row_writer.h"
#include "support/test_rig.h"
#include "web/http_client.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHostile = "<img src=x onerror=alert(1)>.wav";

void WritePng(const fs::path& folder, const std::string& name) {
  picture::PngRowWriter png(folder, 32, 24, 3);
  std::vector<std::uint8_t> row(32 * 3, 90);
  for (int y = 0; y < 24; ++y) png.WriteRow(row);
  png.Finish(name);
}

log::PictureRecord Record(const std::string& png, const std::string& mode, const std::string& source) {
  log::PictureRecord r;
  r.png = png;
  r.mode = mode;
  r.source = source;
  r.recording = source;
  r.start_utc_ms = r.end_utc_ms = 1798972800000;  // 2027-01-03
  r.width = 32;
  r.height = r.lines = 24;
  r.complete = 1.0;
  return r;
}

// A folder with three logged pictures (one from a hostile source name) and a server on it.
class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      log::LogOptions o;
      o.folder = dir_.path();
      log::PictureLog log(o);
      WritePng(dir_.path(), "a-01-robot36.png");
      log.Add(Record("a-01-robot36.png", "robot36", "hw:1"));
      WritePng(dir_.path(), "b-01-martin1.png");
      auto hostile = Record("b-01-martin1.png", "martin1", kHostile);
      hostile.fskid = "\"><script>alert(2)</script>";
      log.Add(hostile);
      // A row naming a link out of the folder, as a tampered log might.
      fs::create_symlink("/etc/passwd", dir_.path() / "c-01-robot36.png");
      log.Add(Record("c-01-robot36.png", "robot36", "tampered"));
    }
    reader_ = std::make_unique<log::LogReader>(dir_.path() / log::kLogFileName);
    Start({});
  }
  void Start(web::ServerLimits limits) {
    server_.reset();
    server_ = std::make_unique<web::Server>("127.0.0.1", 0, web::Routes(dir_.path(), reader_.get()), &feed_, limits);
  }
  int Port() const { return server_->Port(); }

  TempDir dir_;
  std::unique_ptr<log::LogReader> reader_;
  web::LiveFeed feed_;
  std::unique_ptr<web::Server> server_;
};

TEST_F(Gallery, EveryRouteAnswersWithItsTypeAndThePolicy) {
  struct Case {
    std::string target;
    int status;
    std::string type;  // start of Content-Type
  } cases[] = {
      {"/", 200, "text/html"},
      {"/live.js", 200, "text/javascript"},
      {"/style.css", 200, "text/css"},
      {"/gallery", 200, "text/html"},
      {"/gallery?mode=robot36&day=2027-01-03", 200, "text/html"},
      {"/picture/1", 200, "text/html"},
      {"/pictures/1.png", 200, "image/png"},
      {"/pictures/1.png?download=1", 200, "image/png"},
      {"/thumbs/1.jpg", 200, "image/jpeg"},
      {"/api/pictures", 200, "application/json"},
      {"/api/pictures/2", 200, "application/json"},
      {"/latest.json", 200, "application/json"},
      {"/latest.png?source=hw:1", 200, "image/png"},
      {"/api/pictures?since=abc", 400, "text/plain"},
      {"/gallery?day=2027-02-30x", 400, "text/plain"},
      {"/picture/99", 404, "text/html"},
  };
  for (const auto& c : cases) {
    HttpReply r = Request(Port(), c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.headers["content-type"].rfind(c.type, 0), 0u) << c.target << ": " << r.headers["content-type"];
    const std::string policy = r.headers["content-security-policy"];
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << c.target;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << c.target;
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff") << c.target;
  }
  const HttpReply png = Request(Port(), "/pictures/1.png");
  EXPECT_EQ(png.body, std::string(reinterpret_cast<const char*>(ReadBytes(dir_.path() / "a-01-robot36.png").data()),
                                  ReadBytes(dir_.path() / "a-01-robot36.png").size()));
  EXPECT_EQ(Request(Port(), "/pictures/1.png?download=1").headers["content-disposition"],
            "attachment; filename=\"a-01-robot36.png\"");
  // The live page loads its script from a file: no inline script for the policy to stop.
  const HttpReply page = Request(Port(), "/");
  EXPECT_NE(page.body.find("<script src=\"/live.js\""), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  // HEAD: the same headers, no body.
  const HttpReply head = Request(Port(), "/api/pictures", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(Gallery, NothingButTheLogsFilesIsServedAndNothingIsWritten) {
  for (const char* target :
       {"/pictures.db", "/a-01-robot36.png", "/pictures/../pictures.db", "/pictures/%2e%2e/pictures.db",
        "/pictures/%2e%2e%2fpictures.db", "/pictures//etc/passwd", "/thumbs/../../etc/passwd", "/thumbs/",
        "/pictures/", "/pictures/3.png", "/pictures/-1.png", "/pictures/1.png.bak", "/thumbs/3.jpg",
        "/pictures/99999999999999999999.png", "/etc/passwd", "/%2e%2e/%2e%2e/etc/passwd"}) {
    const HttpReply r = Request(Port(), target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find("root:"), std::string::npos) << target;
  }
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    HttpReply r = SendRaw(Port(), std::string(method) + " /api/pictures HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                                                              "Connection: close\r\n\r\nhello");
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.headers["allow"], "GET, HEAD") << method;
  }
  EXPECT_EQ(reader_->Count(), 3);
}

TEST_F(Gallery, TextFromTheAirIsEscapedWhereItLands) {
  const HttpReply gallery = Request(Port(), "/gallery");
  ASSERT_EQ(gallery.status, 200);
  EXPECT_EQ(gallery.body.find("<img src=x"), std::string::npos);
  EXPECT_EQ(gallery.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(gallery.body.find("&lt;img src=x onerror=alert(1)&gt;.wav"), std::string::npos);
  EXPECT_NE(gallery.body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
  const HttpReply page = Request(Port(), "/picture/2");
  EXPECT_EQ(page.body.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;img src=x onerror=alert(1)&gt;.wav"), std::string::npos);
  const HttpReply json = Request(Port(), "/api/pictures/2");
  EXPECT_NE(json.body.find("\"source\":\"\\u003cimg src=x onerror=alert(1)\\u003e.wav\""), std::string::npos) << json.body;
  EXPECT_NE(json.body.find("\"fskid\":\"\\\"\\u003e\\u003cscript\\u003e"), std::string::npos) << json.body;
  // The hostile name as a filter is a value, not markup.
  const HttpReply filtered = Request(Port(), "/gallery?source=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.wav");
  EXPECT_EQ(filtered.body.find("<img src=x"), std::string::npos);
  EXPECT_NE(filtered.body.find("data-id=\"2\""), std::string::npos);
  EXPECT_EQ(filtered.body.find("data-id=\"1\""), std::string::npos);
}

TEST_F(Gallery, ApiPagesForwardAndBack) {
  const HttpReply after = Request(Port(), "/api/pictures?since=1&limit=5");
  EXPECT_NE(after.body.find("\"id\":2"), std::string::npos);
  EXPECT_EQ(after.body.find("\"id\":1,"), std::string::npos);
  EXPECT_NE(after.body.find("\"url\":\"/pictures/2.png\""), std::string::npos);
  const HttpReply first = Request(Port(), "/api/pictures?since=0&limit=1");  // a script's first call
  EXPECT_NE(first.body.find("{\"pictures\":[{\"id\":1,"), std::string::npos) << first.body;
  const HttpReply newest = Request(Port(), "/api/pictures?limit=1");
  EXPECT_NE(newest.body.find("\"id\":3"), std::string::npos) << newest.body;
  const HttpReply filtered = Request(Port(), "/api/pictures?mode=martin1");
  EXPECT_NE(filtered.body.find("\"id\":2"), std::string::npos);
  EXPECT_EQ(filtered.body.find("\"id\":1,"), std::string::npos);
}

TEST_F(Gallery, ConnectionsHeadersAndSlowClientsAreBounded) {
  web::ServerLimits limits;
  limits.connections = 3;
  limits.idle_timeout_s = 1;
  Start(limits);
  // Headers past the request limit are refused.
  const HttpReply big = SendRaw(Port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
  EXPECT_TRUE(big.status == 0 || big.status == 413 || big.status == 431) << big.status;
  const HttpReply long_url = Request(Port(), "/gallery?mode=" + std::string(40 * 1024, 'm'));
  EXPECT_TRUE(long_url.status == 0 || long_url.status == 414 || long_url.status == 431) << long_url.status;
  // A client that sends half a request and stalls is dropped.
  {
    HttpConnection slow(Port());
    ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost:"));
    EXPECT_TRUE(slow.ClosedByServer(5s));
  }
  // Connections past the limit are closed at once; the others keep working.
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpConnection>(Port()));
    held.back()->Send("GET /api/pictures HTTP/1.1\r\nHost: x\r\n\r\n");  // kept alive
    EXPECT_NE(held.back()->Receive(2s).find("200 OK"), std::string::npos);
  }
  HttpConnection extra(Port());
  extra.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(extra.ClosedByServer(2s));
  held.clear();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Request(Port(), "/api/pictures").status, 200);
}

// The live feed through /api/live: a viewer joining mid-picture gets it whole, then its rows as
// they come; a viewer that reads nothing holds up neither the source nor the others.
TEST_F(Gallery, LiveStreamCatchesUpAndAStuckViewerStopsNothing) {
  web::LiveSource source(feed_, kHostile);
  decode::PictureStart start;
  start.mode = "robot36";
  start.width = 320;
  start.height = 240;
  source.PictureBegun(1, start);
  std::vector<std::uint8_t> row(320 * 3, 7);
  for (int r = 0; r < 10; ++r) source.Row(1, r, row, true);
  std::this_thread::sleep_for(300ms);  // the feed's thread takes them in

  HttpConnection stuck(Port());
  stuck.Send("GET /api/live HTTP/1.1\r\nHost: x\r\n\r\n");  // and never reads
  HttpConnection viewer(Port());
  viewer.Send("GET /api/live HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got = viewer.Receive(1s);
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  EXPECT_NE(got.find("event: started"), std::string::npos);
  EXPECT_NE(got.find("\"row\":9,"), std::string::npos);
  EXPECT_NE(got.find("\\u003cimg src=x"), std::string::npos);
  EXPECT_EQ(got.find("<img"), std::string::npos);
  // Far more than the stuck viewer's socket holds, and more than the ring keeps.
  for (int pass = 0; pass < 60; ++pass)
    for (int r = 10; r < 240; ++r) source.Row(1, r, row, true);
  std::string later;
  for (int i = 0; i < 40 && later.find("\"row\":239,") == std::string::npos; ++i) later += viewer.Receive(250ms);
  EXPECT_NE(later.find("\"row\":239,"), std::string::npos);
  decode::PictureEnd end;
  end.lines = 240;
  source.PictureEnded(1, 240, end, "x.png");
  later.clear();
  for (int i = 0; i < 40 && later.find("event: ended") == std::string::npos; ++i) later += viewer.Receive(250ms);
  EXPECT_NE(later.find("event: ended"), std::string::npos) << later.size();
}

// The tuning view of a steady 1900 Hz tone at half of full scale: its level, and the waterfall's
// brightest bin where 1900 Hz lies on the 300-2700 Hz scale.
TEST_F(Gallery, TheTuningViewShowsAToneWhereItIs) {
  web::LiveSource source(feed_, "rx");
  constexpr int kRate = 48000;
  std::vector<float> block(4096);
  std::int64_t n = 0;
  for (int b = 0; b < 60; ++b) {  // five seconds
    for (float& v : block) v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1900.0 * static_cast<double>(n++) / kRate));
    source.Audio(block, static_cast<double>(n - 4096) / kRate);
  }
  std::this_thread::sleep_for(300ms);
  HttpConnection viewer(Port());
  viewer.Send("GET /api/live HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string got = viewer.Receive(1s);
  const auto at = got.find("event: tuning\ndata: ");
  ASSERT_NE(at, std::string::npos) << got;
  const std::string json = got.substr(at + 20, got.find('\n', at + 20) - at - 20);
  EXPECT_NE(json.find("\"level_dbfs\":-6.0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"peak_dbfs\":-6.0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"lock\":false"), std::string::npos) << json;
  const auto b64 = json.find("\"bins\":\"") + 8;
  const std::string bins64 = json.substr(b64, json.find('"', b64) - b64);
  std::vector<int> bins;
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i + 3 < bins64.size(); i += 4) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 6 | (bins64[i + k] == '=' ? 0 : static_cast<std::uint32_t>(kDigits.find(bins64[i + k])));
    for (int k = 0; k < 3; ++k) bins.push_back(static_cast<int>((v >> (16 - 8 * k)) & 0xFF));
  }
  bins.resize(web::kWaterfallBins);
  const int brightest = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  const double bin_hz = (web::kWaterfallHighHz - web::kWaterfallLowHz) / web::kWaterfallBins;
  EXPECT_EQ(brightest, static_cast<int>((1900 - web::kWaterfallLowHz) / bin_hz));
  // -6 dB on a scale of -90..0 dB is 238 of 255; the bin's edge may cost up to 1.4 dB.
  EXPECT_NEAR(bins[brightest], 238, 5);
  EXPECT_LE(bins[static_cast<std::size_t>((1200 - web::kWaterfallLowHz) / bin_hz)], 60);  // nothing at the sync
}

}  // namespace
}  // namespace morvik::test
