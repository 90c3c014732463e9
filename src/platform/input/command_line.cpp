/*
 * Turns a program's argument words into options and operands, and prints faults as single lines. A
 * caller loops on Next, which classifies one word and leaves its name and any attached value in
 * the reader. The value methods then work from that state, and Value may also consume the
 * following word, so they belong between one Next and the one after it. The free functions at the
 * end guard the standard descriptors at the start of a run and check the report's output at its
 * close.
 */
#include "platform/input/command_line.h"

#include "platform/utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morvik {
namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ArgReader::ArgReader(std::vector<std::string> args, Shorts shorts) : args_(std::move(args)), shorts_(std::move(shorts)) {}

bool ArgReader::Next() {
  while (next_ < args_.size()) {
    const std::string& a = args_[next_++];
    has_inline_ = false;
    inline_value_.clear();
    operand_ = false;
    name_ = a;
    // A lone "-" is too short to be an option and counts as an operand, as does every word after
    // "--".
    if (options_done_ || a.size() < 2 || a[0] != '-') {
      operand_ = true;
      return true;
    }
    if (a == "--") {
      options_done_ = true;
      continue;
    }
    if (a[1] == '-') {
      // The cut is at the first '=', so "--keys=a=b" gives the value "a=b". "--keys=" gives an
      // empty value that still counts as present.
      if (const auto eq = a.find('='); eq != std::string::npos) {
        name_ = a.substr(0, eq);
        inline_value_ = a.substr(eq + 1);
        has_inline_ = true;
      }
      return true;
    }
    // The whole word is tried first: "-j" alone leaves its value to the next word, while "-j4"
    // falls through to the two-character test and splits into "-j" and "4".
    if (Contains(shorts_.flags, a) || Contains(shorts_.with_value, a)) return true;
    const std::string two = a.substr(0, 2);
    if (Contains(shorts_.with_value, two)) {
      name_ = two;
      inline_value_ = a.substr(2);
      has_inline_ = true;
      return true;
    }
    operand_ = shorts_.other_dash_words_are_operands;
    return true;
  }
  return false;
}

// Without an attached value each call consumes another word, even one that starts with a dash, so
// call it once per option.
std::string ArgReader::Value() {
  if (has_inline_) return value_ = inline_value_;
  if (next_ >= args_.size()) throw UsageError(name_ + ": needs a value");
  return value_ = args_[next_++];
}

std::optional<std::string> ArgReader::InlineValue() const {
  if (has_inline_) return inline_value_;
  return std::nullopt;
}

void ArgReader::NoValue() const {
  if (has_inline_) throw UsageError(name_ + ": takes no value");
}

double ArgReader::Number() {
  const std::string text = Value();
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test because strtod then stops at the terminator, as after a good
  // number. The isfinite test refuses "inf" and "nan", which strtod accepts.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw UsageError(name_ + " " + text + ": not a number");
  return v;
}

int ArgReader::Integer(int lo, int hi) {
  const std::string text = Value();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
    throw UsageError(name_ + " " + text + ": a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(v);
}

void ArgReader::Unknown() const { throw UsageError(name_ + ": unknown option (see --help)"); }

std::string PrintableLine(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text, i);
    if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (n == 0 || c < 0x20 || c == 0x7F || (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      // Also the C1 controls (U+0080..U+009F), which some terminals obey.
      for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      i += std::max<std::size_t>(n, 1);
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

void PrintFault(const char* program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program, PrintableLine(text).c_str());
}

void GuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // open returns the lowest free number, so the result is normally fd itself and has to stay
      // open.
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
}

int CloseStandardOutput(const char* program, int status, int error) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed && errno != 0) error = errno;
  // ferror still remembers a write that failed before this flush, so a successful flush alone
  // proves nothing.
  if (flushed && !std::ferror(stdout)) return status;
  PrintFault(program, std::string("standard output: cannot write the report: ") +
                          (error != 0 ? std::strerror(error) : "write error"));
  return status != 0 ? status : 1;
}

}  // namespace morvik
