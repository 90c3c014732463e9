#pragma once
// The one way the programs read a command line and fail on it. Options are `--name`,
// `--name=value` or `--name value`, and the single-dash ones a program names (`-h`, `-j N`,
// `-jN`); `--` ends the options; every other word is an operand. A fault is one line,
// `program: what: why`, and exit status 2.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvik {

inline constexpr int kExitBadUse = 2;

// A fault on the command line; the text names the option or value and says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArgReader {
 public:
  struct Shorts {
    std::vector<std::string> flags;        // as "-h"
    std::vector<std::string> with_value;   // as "-j": "-j N" or "-jN"
    bool other_dash_words_are_operands = false;  // the station: "-p" is station text
  };
  ArgReader(std::vector<std::string> args, Shorts shorts);

  // Moves to the next word; false after the last.
  bool Next();
  bool IsOperand() const { return operand_; }
  // The operand, or the option's name ("--mode", "-j").
  const std::string& Word() const { return name_; }
  bool Is(const char* name) const { return !operand_ && name_ == name; }

  // The option's value: after '=' (or glued to a short option) or the next word.
  std::string Value();
  // Only a value after '=', as `--rx-device[=NAME]`.
  std::optional<std::string> InlineValue() const;
  void NoValue() const;
  // The value as a finite number, or a whole number within lo..hi.
  double Number();
  int Integer(int lo, int hi);
  // The word after the current one, nullptr when none (for an option whose value may be left
  // out); Skip() takes it as the option's value.
  const std::string* Peek() const { return next_ < args_.size() ? &args_[next_] : nullptr; }
  void Skip() { ++next_; }
  // The text of the value read last, for a fault that names it.
  const std::string& LastValue() const { return value_; }
  [[noreturn]] void Unknown() const;

 private:
  std::vector<std::string> args_;
  Shorts shorts_;
  std::size_t next_ = 0;
  bool options_done_ = false, operand_ = false, has_inline_ = false;
  std::string name_, inline_value_, value_;
};

// `text` made one printable line: control characters and bytes that are no UTF-8 become \xNN
// (a newline \n), so a file name or a script from anywhere cannot split or colour a report.
std::string PrintableLine(const std::string& text);

// "program: text" on standard error, one line.
void PrintFault(const char* program, const std::string& text);

// At a program's start: a standard descriptor that is closed (`>&-`) gets /dev/null opened
// read-only in its place, so no file the program opens takes its number (report lines written
// into a picture) and a write to it fails, to be reported, instead.
void GuardStandardDescriptors();

// At a program's end: standard output flushed and checked, so a report that could not be
// written (a full disk, a closed or broken pipe) is said on standard error and the run fails
// (status 1 unless it failed already). `error`: the errno of an earlier failed write, if known.
int CloseStandardOutput(const char* program, int status, int error = 0);

}  // namespace morvik
