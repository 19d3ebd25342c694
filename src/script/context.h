// The state of one script run (ScriptContext) and the operations of the value layer that need it:
// substituting variables into a line, evaluating the function calls of an expression and reporting
// script errors. A context belongs to the thread that runs its script; only the static variables (in
// the session's StaticStore) and the host are shared with other threads.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/host.h"
#include "script/value.h"
#include "script/variables.h"

namespace vanta::script {

inline constexpr int kMaxIfDepth = 100;       // IF levels
inline constexpr int kMaxCallDepth = 100;     // nested user-function calls
inline constexpr int kMaxCallArguments = 11;  // arguments of a built-in call
inline constexpr std::size_t kMaxArgumentText = 1999;
inline constexpr std::size_t kMaxCallText = 9999;  // call texts, results and working lines
inline constexpr std::size_t kMaxStatementLine = 999;

// Block flags of a run.
inline constexpr uint32_t kBlockIf = 1, kBlockFor = 2, kBlockIfClosed = 8;

// Error codes a script can raise (they index catalogue messages 218 + code).
enum ScriptError : int {
  kErrNameChar = 1,
  kErrNameLength = 2,
  kErrNoOperator = 3,
  kErrDeclaredTwice = 4,
  kErrTooManyVariables = 5,
  kErrIntegerExpected = 6,
  kErrStringExpected = 7,
  kErrUnknownFunction = 8,
  kErrMalformed = 9,
  kErrCannotEvaluate = 10,
  kErrKindMismatch = 11,
  kErrElse = 12,
  kErrEndif = 13,
  kErrUnknownVariable = 15,
  kErrDirective = 17,
  kErrDefineFull = 18,
  kErrOutsideLoop = 19,
};

// A function defined by a declaration line of the script.
struct ScriptFunction {
  struct Parameter {
    bool is_string = false;
    std::string name;
    int32_t number = 0;
    int32_t default_number = 0;
    std::string text;
    std::optional<std::string> default_text;
  };
  int index = 0;
  std::size_t body = 0;  // the line after the declaration
  std::string name;
  int return_kind = kInteger;
  std::vector<Parameter> parameters;
};

// One line of the script text: where it starts and its length (without line breaks).
struct ScriptLine {
  uint32_t start = 0;
  uint32_t length = 0;
};

class ScriptContext;
// Runs user function `index` for the call text; the interpreter installs it. Writes the RETURN value
// and answers the function's return kind, or 0 when the run must stop.
using UserFunctionRunner = int (*)(ScriptContext& ctx, int index, std::string_view call, std::string& result);

class ScriptContext final : public ReferenceResolver {
 public:
  explicit ScriptContext(std::shared_ptr<Host> host);
  ~ScriptContext() override;
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  Host& host() const { return *host_; }
  const std::shared_ptr<Host>& host_ptr() const { return host_; }

  // ---- Where the run happens.
  int window = -1;          // the window statements run in (the server window for a run without one)
  int channel_window = -1;  // the window $channel names
  bool separate_server = false;  // started without a window: lines leave with no target window

  // ---- The script text, split into lines once.
  std::string text;
  std::vector<ScriptLine> lines;
  std::size_t position = 0;  // index of the next line to read
  // The index of the line the next ExecuteStatement runs when it is a line of the script as it stands
  // (not a line the debugger replaced); ExecuteStatement takes it and leaves SIZE_MAX.
  std::size_t line_index = SIZE_MAX;
  std::string_view Line(std::size_t i) const { return std::string_view(text).substr(lines[i].start, lines[i].length); }
  void SplitLines();

  // ---- Variables.
  std::vector<Variable> locals;  // locals and local macros ("_____" + name)
  std::shared_ptr<StaticStore> statics;  // of the run's server session; may be null
  std::vector<ScriptFunction> functions;
  int call_depth = 0;
  std::array<int, kMaxCallDepth + 1> call_stack{};
  Variable* FindLocal(std::string_view name);
  // The parameters of the function running at the current call depth (none at depth 0).
  std::vector<ScriptFunction::Parameter>* CurrentParameters();
  // Bumped whenever a local is added or changes kind.
  uint64_t names_version = 1;
  int local_macros = 0;  // locals whose name starts with "_____"

  // Handles of &name and ^name: opaque numbers naming a variable, valid for the run.
  uint32_t HandleOf(std::string_view name, bool is_static);
  bool ReadReference(uint32_t handle, std::string& value) const override;

  // ---- Statement state.
  int lock_result = 0;
  bool debug = false;
  uint32_t block_flags = 0;
  bool in_comment = false;
  int last_kind = kNotEvaluated;
  bool no_yield = false;
  std::array<int32_t, kMaxIfDepth + 1> if_state{};
  int if_depth = 0;
  int32_t& IfState() { return if_state[static_cast<std::size_t>(if_depth)]; }
  void ClearIfStack() {
    if_depth = 0;
    if_state[0] = 0;
    block_flags &= ~kBlockIf;
  }
  bool loop_active = false;
  std::string for_line, endfor_line;
  std::size_t for_position = 0;     // line index after the last FOR line run (0: none)
  std::size_t endfor_position = 0;  // line index after the last loop end (0: not known)
  std::string sleep_argument;
  std::string extra;
  uint32_t debugger_state = 0;
  std::string arguments;  // the escaped argument string
  std::string result;     // RETURN value, or the #extern line

  // ---- The call being evaluated (argument texts and values, 1-based in calls).
  std::array<std::string, kMaxCallArguments> argument_texts, argument_values;

  // ---- Run control.
  UserFunctionRunner run_user_function = nullptr;
  bool stop_requested = false;  // a limit was reached: the run ends
  bool error_reported = false;  // a script error was reported during the current statement
  uint64_t kill_generation = 0;
  bool Killed() const;
  // The interpreter's caches for this run (line labels, working buffers); made on first use.
  std::shared_ptr<void> run_data;

 private:
  struct Handle {
    bool is_static;
    std::string name;
  };
  std::shared_ptr<Host> host_;
  std::vector<Handle> handles_;
};

// Shows catalogue message 242 (code, line, the text of catalogue message 218 + code) in the run's
// window in the error colour, and marks the statement as failed. A `reason` given takes the place of
// the code's own text: a limit of the language names what was exceeded.
void ReportScriptError(ScriptContext& ctx, int code, std::string_view line, std::string_view reason = {});

// Substitutes the variables into a line (or part of one) in place. Lines starting with "/" or "\" are
// command lines: only %name% references are replaced there, with string values unquoted. Elsewhere
// every whole-word name of a static, a local and a parameter of the running function is replaced too,
// and &name and ^name give handles. Integers are written in unsigned decimal, strings escaped (and
// quoted outside command lines). False when a %name% names no variable.
bool SubstituteVariables(ScriptContext& ctx, std::string& line);

// Evaluates the function calls of an expression, innermost first, and writes the resulting value to
// out: an integer as decimal text, a string as its escaped text between double quotes. Returns the
// value kind, or 0 when the text holds no call or a call could not be made. `line` is the statement
// line for error reports; `quiet` suppresses error 8.
int EvaluateCalls(ScriptContext& ctx, std::string_view text, std::string& out, std::string_view line, bool quiet);

// Makes one call "Name(args)": the function families in their fixed order, then the script's own
// functions. Writes the raw result (a number in decimal, or the string's bytes) and returns its kind,
// or 0 (error 8 unless quiet).
int CallFunction(ScriptContext& ctx, std::string_view call, std::string& result, std::string_view line, bool quiet);

// The value of an expression as the statements read it: EvaluateCalls (quiet), and when that gives
// nothing, EvaluateValue with requoting. Integers land in *number, strings (decoded, without quotes)
// in *text. Returns the kind (kNoResult for a procedure), or 0 when the text cannot be evaluated.
int EvaluateExpression(ScriptContext& ctx, std::string_view text, std::string_view line, int32_t* number,
                       std::string* text_out);

}  // namespace vanta::script
