// The built-in function families. A call "Name(args)" is offered to the families in a fixed order;
// each family is a table of names and implementations in a file of its own (functions/<family>.cpp).
// The first family whose table has the name answers. A function that finds an argument of the wrong
// kind reports error 6 or 7 and answers "not recognised": the call then goes on to the later families
// and to the script's own functions.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vanta::script {

class ScriptContext;

// One call being made, as a family's function sees it.
class FunctionCall {
 public:
  FunctionCall(ScriptContext& ctx, std::string_view text, std::string_view line) : ctx_(ctx), text_(text), line_(line) {}

  ScriptContext& context() const { return ctx_; }
  int window() const;
  std::string_view text() const { return text_; }  // "Name(args)"
  std::string_view line() const { return line_; }  // the statement, for error reports

  // Argument n (1 to 11): its raw text, false when empty or absent.
  bool Raw(int n, std::string* out);
  // Argument n as an integer; reports error 6 and returns false when it is missing or not one.
  bool Integer(int n, int32_t* out);
  // Argument n as a string (decoded, without quotes); reports error 7 and returns false when it is
  // missing or not one.
  bool String(int n, std::string* out);
  // Argument n when present: its kind (1 or 2) with the value in *number or *text; 0 when absent or not
  // evaluable. Reports nothing.
  int Optional(int n, int32_t* number, std::string* text);
  // Argument n as an integer when it is given (error 6 and false when it is not an integer); `def`
  // when it is absent or empty.
  bool IntegerOr(int n, int32_t def, int32_t* out);

 private:
  // Evaluates argument n into the context's argument buffers; its kind, 0 when absent.
  int Evaluate(int n);
  // Reports that argument n is not of the kind wanted: error `code`, or, when its text was longer
  // than an argument holds (and lost its end), that.
  void ReportWrongKind(int n, int code);
  uint32_t cut_ = 0;  // bit n: argument n was longer than an argument holds
  ScriptContext& ctx_;
  std::string_view text_;
  std::string_view line_;
};

// Answers the value kind (1 integer, 2 string, 3 no value) and writes the result (a number as decimal
// text, a string as raw bytes); 0 = not recognised after all (an argument was wrong).
using FunctionImpl = int (*)(FunctionCall& call, std::string& result);

struct FunctionEntry {
  std::string_view name;  // without "("
  FunctionImpl impl;
  bool ignore_case = false;  // the few names compared without regard to case
};

struct FunctionFamily {
  std::string_view name;
  std::span<const FunctionEntry> functions;
};

// Every family's table, defined in its own file.
std::span<const FunctionEntry> NickFunctions();       // nick, channel and mask queries
std::span<const FunctionEntry> GeneralFunctions();    // general functions
std::span<const FunctionEntry> StringFunctions();     // strings
std::span<const FunctionEntry> SoundFunctions();
std::span<const FunctionEntry> FileFunctions();
std::span<const FunctionEntry> DirectoryFunctions();
std::span<const FunctionEntry> DialogFunctions();
std::span<const FunctionEntry> IniFunctions();
std::span<const FunctionEntry> WindowFunctions();
std::span<const FunctionEntry> UserFunctions();       // the user address book
std::span<const FunctionEntry> MenuFunctions();
std::span<const FunctionEntry> ClipboardFunctions();
std::span<const FunctionEntry> RegistryFunctions();
std::span<const FunctionEntry> DrawingFunctions();
std::span<const FunctionEntry> SocketFunctions();
std::span<const FunctionEntry> ArithmeticFunctions();
std::span<const FunctionEntry> HtmlFunctions();
std::span<const FunctionEntry> LibraryFunctions();    // external libraries
std::span<const FunctionEntry> TokenFunctions();

// Results: a string cut at the length a value holds (kMaxStringValue), and an integer written in
// signed or unsigned decimal. Each returns the kind to answer.
int StringResult(std::string& result, std::string_view text);
int IntegerResult(std::string& result, int32_t value);
int UnsignedResult(std::string& result, int32_t value);

// Writes text to the open stream behind a handle number that fopen( gave a script; false when the
// handle names no open stream. The file family owns the streams.
bool WriteScriptStream(uint32_t handle, std::string_view text);

// The families in the order calls are offered to them.
std::span<const FunctionFamily> Families();

// The entries whose name equals `name` without regard to case, in family order (empty when no family
// knows it); Answers tells which of them answer the name as written.
std::span<const FunctionEntry* const> FindFunctions(std::string_view name);
bool Answers(const FunctionEntry& entry, std::string_view name);

}  // namespace vanta::script
