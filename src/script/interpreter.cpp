#include "script/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "commands/execute_line.h"
#include "platform/file_io.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "script/context.h"
#include "script/debugger.h"
#include "script/identifiers.h"
#include "script/positional.h"
#include "script/state.h"
#include "sessions/send_queue.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The most definition blocks one run takes out of its script.
constexpr int kMaxDefinitionBlocks = 1000;
// A run on the user-interface thread lets the loop work at least this often.
constexpr int kYieldEveryMs = 50;

// ---- Small text helpers.

using text::IsBlank;
using text::SkipBlanks;
using text::StripLineEnd;
using text::TokenAt;
using text::TrimBlanks;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsOperatorChar(char c) {
  switch (c) {
    case '=': case '+': case '-': case '*': case '/': case '&': case '|': case '^': case '~': case '%': case '>':
    case '<':
      return true;
    default:
      return false;
  }
}

int32_t ToInt(std::string_view s) { return EvaluateInteger(s); }

std::string Signed(int32_t v) {
  std::string out;
  AppendSigned(out, v);
  return out;
}

// A working buffer per statement nesting level (FOR init and step statements, user-function bodies),
// kept by the context between statements so a statement allocates nothing in the common case.
class WorkBuffer {
 public:
  explicit WorkBuffer(ScriptContext& ctx);
  ~WorkBuffer() { --depth_; }
  std::string& work() { return *work_; }
  std::string& scratch() { return *scratch_; }

 private:
  int& depth_;
  std::string* work_;
  std::string* scratch_;
};

struct Buffers {
  std::deque<std::string> pool;  // references stay valid as it grows
  int depth = 0;
};

Buffers& BuffersOf(ScriptContext& ctx);

WorkBuffer::WorkBuffer(ScriptContext& ctx) : depth_(BuffersOf(ctx).depth) {
  Buffers& b = BuffersOf(ctx);
  const std::size_t need = static_cast<std::size_t>(2 * (depth_ + 1));
  while (b.pool.size() < need) b.pool.emplace_back();
  work_ = &b.pool[need - 2];
  scratch_ = &b.pool[need - 1];
  ++depth_;
}

// ---- Compiled statements (the structures; the code is further down).
//
// A statement whose text holds only integer arithmetic over integer variables (an assignment, an IF, the
// FOR line of a loop that runs, ENDFOR) is read once into a small program; later runs of the same line
// evaluate the program instead of substituting values into the text and reading it again. The program
// gives the same result as the text: it is made by the same substitution, done on the text with each
// value standing as one digit, and read by the same parser and tokeniser; it is used only while the
// names it was made for are unchanged (the locals and their kinds, the session's statics, the function
// running). Every other line, and every line while macros exist, while single-stepping, tracing or
// inside a comment, takes the text path.

enum CompareOp : uint8_t { kEq, kNe, kLe, kGe, kLt, kGt };

struct VarRef {
  enum Where : uint8_t { kLocal, kStatic, kParameter } where;
  int index;         // locals and parameters
  std::string name;  // statics
};
struct ProgramToken {
  IntegerToken::Op op;
  int32_t number;
  int16_t var;  // >= 0: the number is the value of refs[var]
};
using Program = std::vector<ProgramToken>;
struct CompiledClause {
  Program left, right;
  CompareOp op;
  char connector;
};
struct CompiledAssign {
  bool local = true;
  int index = 0;     // of the local
  std::string name;  // of the static
  int code = 0;      // the operator
  Program value;
};
struct Compiled {
  enum class Form : uint8_t { kNone, kAssign, kIf, kFor, kEndfor } form = Form::kNone;
  uint64_t names = 0, statics = 0;  // what it was made for
  int function = -1;
  std::vector<VarRef> refs;
  CompiledAssign assign;                  // kAssign; the step of kFor
  bool has_step = false;                  // kFor
  std::vector<CompiledClause> condition;  // kIf; kFor (empty: no condition)
};

// ---- The run's state beyond the context: caches of the script's lines.

struct RunData {
  Buffers buffers;
  std::vector<std::unique_ptr<Compiled>> compiled;  // by line index
  std::vector<uint8_t> runs;                        // by line index: run before (a line is compiled on its second run)
  std::unordered_map<std::string_view, std::size_t> labels;  // ":label" line -> first index
  bool labels_built = false;
  bool on_ui_thread = false;
  std::chrono::steady_clock::time_point last_yield;
  unsigned statements = 0;
};

RunData& DataOf(ScriptContext& ctx) {
  if (!ctx.run_data) ctx.run_data = std::make_shared<RunData>();
  return *static_cast<RunData*>(ctx.run_data.get());
}

Buffers& BuffersOf(ScriptContext& ctx) { return DataOf(ctx).buffers; }

bool Skipping(ScriptContext& ctx) {
  const int32_t s = ctx.IfState();
  return s == 2 || s == 3;
}

// A line as error reports quote it: long lines are cut, so the report stays readable.
std::string Quoted(std::string_view line) {
  constexpr std::size_t kShown = 200;
  return line.size() <= kShown ? std::string(line) : std::string(line.substr(0, kShown)) + "...";
}

// Ends the run at a limit of the language: the window says which, and so does the "Debug" section.
Outcome Limit(ScriptContext& ctx, std::string_view what, std::string_view line) {
  ctx.host().Diagnostic("ScriptLimit", std::string(what) + ": " + std::string(line.substr(0, 200)));
  ReportScriptError(ctx, 0, Quoted(line), what);
  ctx.stop_requested = true;
  return Outcome::kStop;
}

Outcome Fail(ScriptContext& ctx, int code, std::string_view line) {
  ReportScriptError(ctx, code, line);
  return Outcome::kError;
}

// ---- Variables.

// Finds a variable for reading: locals, then statics (copied), then parameters of the running function.
bool ReadVariable(ScriptContext& ctx, std::string_view name, Variable* out) {
  if (Variable* v = ctx.FindLocal(name)) {
    *out = *v;
    return true;
  }
  if (ctx.statics && ctx.statics->Count() > 0 && ctx.statics->Find(name, out)) return true;
  if (auto* params = ctx.CurrentParameters()) {
    for (const auto& p : *params)
      if (p.name == name) {
        out->name = p.name;
        out->is_string = p.is_string;
        out->number = p.number;
        out->text = p.text;
        return true;
      }
  }
  return false;
}

std::string ShowValue(const Variable& v) {
  if (v.is_string) return v.text;
  return Signed(v.number);
}

bool IsStaticName(ScriptContext& ctx, std::string_view name) { return ctx.statics && ctx.statics->Contains(name); }

// Adds a local; the caller checked the name and the count.
Variable& AddLocal(ScriptContext& ctx, std::string_view name, bool is_string) {
  Variable v;
  v.name = std::string(name);
  v.is_string = is_string;
  ctx.locals.push_back(std::move(v));
  ++ctx.names_version;
  if (StartsWith(name, "_____")) ++ctx.local_macros;
  return ctx.locals.back();
}

// ---- Macros (step 5 of a statement).

void ExpandMacros(ScriptContext& ctx, std::string& line) {
  const int globals = GlobalMacroCount();
  if (ctx.local_macros == 0 && globals == 0) return;
  std::vector<Macro> table;
  if (globals > 0) table = GlobalMacros();
  std::string out;
  out.reserve(line.size() + 16);
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && out.size() < kMaxCallText) {
    if (ctx.local_macros > 0) {
      for (const Variable& v : ctx.locals) {
        if (!StartsWith(v.name, "_____") || v.name.size() == 5) continue;
        const std::string_view name = std::string_view(v.name).substr(5);
        if (line.compare(i, name.size(), name) == 0) {
          out += v.text;
          i += name.size();
        }
      }
    }
    for (const Macro& m : table) {
      if (!m.name.empty() && line.compare(i, m.name.size(), m.name) == 0) {
        out += m.value;
        i += m.name.size();
      }
    }
    // The character after a replacement is copied without being tested.
    if (i < n) out += line[i++];
  }
  if (out.size() > kMaxCallText) out.resize(kMaxCallText);
  line.swap(out);
}

// ---- Conditions.

// Evaluates one operand of a comparison. Its kind (1 or 2), or 0 after reporting the error.
int Operand(ScriptContext& ctx, std::string_view text, std::string_view line, int32_t* number, std::string* str) {
  const int kind = EvaluateExpression(ctx, text, line, number, str);
  if (ctx.stop_requested) return 0;
  if (kind == kNoValueKind) {
    ReportScriptError(ctx, kErrCannotEvaluate, line);
    return 0;
  }
  return kind;
}

// One clause of a condition: "left op right", and the connector after it.
struct ClauseText {
  std::string_view left, right;
  CompareOp op = kEq;
  char connector = 0;    // '&' for "&&", '|' for "||", 0 at the end of the condition
  std::size_t next = 0;  // where the next clause starts
};

// Reads the clause at text[i]. The left operand runs up to the first comparison character outside
// quotes ("<<" and ">>" stay in the operand); the right operand up to the ")" that closes the
// condition, or up to "&&" or "||". False when the clause is malformed.
bool ParseClause(std::string_view text, std::size_t i, ClauseText* c) {
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  const std::size_t ls = i;
  bool quoted = false;
  while (i < n) {
    const char ch = text[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (ch == '=' || ch == '!') break;
      if (ch == '<' || ch == '>') {
        const bool shift = (i + 1 < n && (text[i + 1] == '<' || text[i + 1] == '>')) ||
                           (i > ls && (text[i - 1] == '<' || text[i - 1] == '>'));
        if (!shift) break;
      }
    }
    ++i;
  }
  c->left = text.substr(ls, i - ls);
  if (TrimBlanks(c->left).empty() || i >= n) return false;
  const char a = text[i];
  const char b = i + 1 < n ? text[i + 1] : '\0';
  if (a == '=' && b == '=') c->op = kEq;
  else if (a == '!' && b == '=') c->op = kNe;
  else if (a == '<' && b == '=') c->op = kLe;
  else if (a == '>' && b == '=') c->op = kGe;
  else if (a == '<') c->op = kLt;
  else if (a == '>') c->op = kGt;
  else return false;
  i += (c->op == kLt || c->op == kGt) ? 1 : 2;
  while (i < n && IsBlank(text[i])) ++i;
  const std::size_t rs = i;
  int depth = 1;
  quoted = false;
  while (i < n) {
    const char e = text[i];
    if (e == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (e == '(') ++depth;
      else if (e == ')' && --depth == 0) break;
      else if ((e == '&' || e == '|') && i + 1 < n && text[i + 1] == e) break;
    }
    ++i;
  }
  c->right = text.substr(rs, i - rs);
  if (TrimBlanks(c->right).empty()) return false;
  c->connector = 0;
  if (i + 1 < n && (text[i] == '&' || text[i] == '|') && text[i + 1] == text[i]) {
    c->connector = text[i];
    i += 2;
  }
  c->next = i;
  return true;
}

bool Compare(CompareOp op, int cmp) {
  switch (op) {
    case kEq: return cmp == 0;
    case kNe: return cmp != 0;
    case kLe: return cmp <= 0;
    case kGe: return cmp >= 0;
    case kLt: return cmp < 0;
    case kGt: return cmp > 0;
  }
  return false;
}

// Connectors are read strictly left to right: a true clause before "||" or a false one before "&&"
// decides at once, otherwise the next clause decides. True when `clause` decided the condition.
bool Decided(bool clause, char connector) {
  return connector == 0 || (clause && connector == '|') || (!clause && connector == '&');
}

// Reads the clauses of a condition from text[start] up to the ")" that closes it. kNext with *result
// set, or kError / kStop.
Outcome TestCondition(ScriptContext& ctx, std::string_view text, std::size_t start, std::string_view line,
                      bool* result) {
  std::size_t i = start;
  for (;;) {
    ClauseText c;
    if (!ParseClause(text, i, &c)) return Fail(ctx, kErrMalformed, line);
    int32_t ln = 0, rn = 0;
    std::string lt, rt;
    const int lk = Operand(ctx, c.left, line, &ln, &lt);
    if (lk == 0) return ctx.stop_requested ? Outcome::kStop : Outcome::kError;
    const int rk = Operand(ctx, c.right, line, &rn, &rt);
    if (rk == 0) return ctx.stop_requested ? Outcome::kStop : Outcome::kError;
    if (lk != rk || lk == kNoResult || lk == kNotEvaluated) return Fail(ctx, kErrKindMismatch, line);
    int cmp;
    if (lk == kInteger) {
      cmp = ln < rn ? -1 : (ln > rn ? 1 : 0);
    } else {
      // Strings compare byte by byte with their quotes.
      lt.insert(lt.begin(), '"');
      lt += '"';
      rt.insert(rt.begin(), '"');
      rt += '"';
      const int r = lt.compare(rt);
      cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    const bool clause = Compare(c.op, cmp);
    if (Decided(clause, c.connector)) {
      *result = clause;
      return Outcome::kNext;
    }
    i = c.next;
  }
}

// ---- Statements.

// What a statement line is, by its first characters or first word, in the order the language
// tests them. Assignments also depend on which variables exist.
enum class Kind : uint8_t {
  kDirective, kString, kInt, kStaticString, kStaticInt, kFor, kIf, kElse, kEndif,
  kEndfor, kBreak, kContinue, kReturn, kGoto, kComment, kCommand, kAssignment, kExpression,
};
bool StartsWithVariable(ScriptContext& ctx, std::string_view line);
Kind Classify(ScriptContext& ctx, std::string_view line) {
  using text::StartsWithNoCase;
  const char c0 = line[0];
  if (c0 == '#') return Kind::kDirective;
  if (StartsWith(line, "string ")) return Kind::kString;
  if (StartsWith(line, "int ")) return Kind::kInt;
  if (StartsWith(line, "staticstring ")) return Kind::kStaticString;
  if (StartsWith(line, "staticint ")) return Kind::kStaticInt;
  if (StartsWithNoCase(line, "FOR ")) return Kind::kFor;
  if (StartsWithNoCase(line, "ENDFOR")) return Kind::kEndfor;
  if (StartsWithNoCase(line, "BREAK")) return Kind::kBreak;
  if (StartsWithNoCase(line, "CONTINUE")) return Kind::kContinue;
  if (StartsWithNoCase(line, "IF ")) return Kind::kIf;
  if (StartsWithNoCase(line, "ELSE")) return Kind::kElse;
  if (StartsWithNoCase(line, "ENDIF")) return Kind::kEndif;
  if (StartsWithNoCase(line, "RETURN")) return Kind::kReturn;
  if (StartsWithNoCase(line, "GOTO ")) return Kind::kGoto;
  if (StartsWith(line, "//") || c0 == ':') return Kind::kComment;
  if (c0 == '/' || c0 == '\\') return Kind::kCommand;
  if (c0 == '%' || c0 == '$' || StartsWithVariable(ctx, line)) return Kind::kAssignment;
  return Kind::kExpression;
}

Outcome Directive(ScriptContext& ctx, std::string& line);
// A declaration line's form: "int ", "string ", "static int " or "static string ", and the length
// of that keyword.
struct DeclarationForm {
  bool is_static;
  bool is_string;
  std::size_t keyword;
  bool cut = false;  // the script's line was longer than a statement line holds
};
Outcome Declaration(ScriptContext& ctx, std::string& line, const DeclarationForm& form);
Outcome If(ScriptContext& ctx, std::string& line);
Outcome For(ScriptContext& ctx, std::string& line);
Outcome CommandLine(ScriptContext& ctx, std::string& line);
Outcome Assignment(ScriptContext& ctx, std::string& line);
Outcome ExpressionLine(ScriptContext& ctx, std::string& line);

// Runs a piece of a line (FOR init and step) as a statement of its own, keeping the block flags.
Outcome SubStatement(ScriptContext& ctx, std::string_view text) {
  const uint32_t flags = ctx.block_flags;
  std::string label;
  const Outcome o = ExecuteStatement(ctx, text, label);
  ctx.block_flags = flags;
  return o;
}

Outcome Directive(ScriptContext& ctx, std::string& line) {
  if (Skipping(ctx)) return Outcome::kNext;
  const std::string_view d = std::string_view(line).substr(1);
  if (d == "lock") ctx.lock_result = kLockLocked;
  else if (d == "unlock") ctx.lock_result = kLockUnlocked;
  else if (d == "defaultlock") ctx.lock_result = kLockDefault;
  else if (d == "debug") ctx.debug = true;
  else if (d == "nodebug") ctx.debug = false;
  else if (d == "yield") ctx.no_yield = false;
  else if (d == "noyield") ctx.no_yield = true;
  else if (d == "break") {
    ctx.debugger_state = OpenDebugger(ctx, line);
    if (ctx.debugger_state == kDebugDie) return Outcome::kStop;
  } else if (StartsWith(d, "extern")) {
    ctx.result = line;
    return Outcome::kExtern;
  } else if (StartsWith(d, "define")) {
    if (ctx.locals.size() >= static_cast<std::size_t>(kMaxVariables)) return Fail(ctx, kErrDefineFull, line);
    const std::string name = "_____" + TokenAt(line, 1);
    if (const int bad = CheckVariableName(name)) return Fail(ctx, bad, line);
    if (ctx.FindLocal(name) || IsStaticName(ctx, name)) return Fail(ctx, kErrDeclaredTwice, line);
    const std::string value_text = TokenAt(line, 2, true);
    int32_t number = 0;
    std::string text;
    if (EvaluateExpression(ctx, value_text, line, &number, &text) != kString) return Outcome::kError;
    SetText(AddLocal(ctx, name, true), text);
  } else if (StartsWith(d, "sleep")) {
    ctx.sleep_argument = TokenAt(line, 1).substr(0, 99);
    return Outcome::kSleep;
  } else if (StartsWith(d, "fast")) {
    SetRunFloodDelay(ctx.host(), ToInt(TokenAt(line, 1)));
  } else if (StartsWith(d, "watch")) {
    const std::string name = TokenAt(line, 1);
    ctx.host().Show(ctx.window, ctx.host().Message(241, {name, WatchValue(ctx, name)}), Colour::kInfo);
  } else if (StartsWith(d, "require")) {
    const int32_t major = ToInt(TokenAt(line, 1)), build = ToInt(TokenAt(line, 2));
    const std::string platform = TokenAt(line, 3);
    if (major >= 7 || (major == 6 && build > 11)) {
      ctx.host().Show(ctx.window,
                      "***Error*** : This script requires at least VantaIRC version " + std::to_string(uint32_t(major)) +
                          " built [" + std::to_string(uint32_t(build)) + "] to be run ! Check for updates !",
                      Colour::kError);
      return Outcome::kStop;
    }
    if (text::EqualsNoCase(platform, "linux")) {
      ctx.host().Show(ctx.window, "***Error*** : This script requires [" + platform + "] to run !", Colour::kError);
      return Outcome::kStop;
    }
  } else {
    return Fail(ctx, kErrDirective, line);
  }
  return Outcome::kNext;
}

// A function definition "int NAME(int a, string b = "x")". False when the line is no valid definition
// (it is then read as a variable declaration).
bool DefineFunction(ScriptContext& ctx, std::string_view line, bool is_string, std::size_t keyword) {
  const std::string_view rest = std::string_view(line).substr(keyword);
  const std::size_t open = rest.find('(');
  const std::size_t close = rest.find(')', open);
  const std::string_view name = TrimBlanks(rest.substr(0, open));
  ScriptFunction fn;
  fn.name = std::string(name);
  fn.return_kind = is_string ? kString : kInteger;
  fn.body = ctx.position;
  const std::string_view list = rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  std::size_t pos = 0;
  while (pos <= list.size() && !TrimBlanks(list).empty()) {
    const std::size_t comma = std::min(list.find(',', pos), list.size());
    std::string_view part = TrimBlanks(list.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty()) {
      if (comma >= list.size()) break;
      continue;
    }
    ScriptFunction::Parameter p;
    const std::size_t sp = part.find_first_of(" \t");
    const std::string_view type = part.substr(0, sp);
    p.is_string = type != "int";
    std::string_view tail = sp == std::string_view::npos ? std::string_view() : TrimBlanks(part.substr(sp));
    const std::size_t eq = tail.find('=');
    const std::string_view pname = TrimBlanks(tail.substr(0, eq));
    p.name = std::string(pname);
    if (CheckVariableName(p.name) != 0 || ctx.FindLocal(p.name) || IsStaticName(ctx, p.name)) return false;
    for (const auto& other : fn.parameters)
      if (other.name == p.name) return false;
    if (eq != std::string_view::npos) {
      std::string def(TrimBlanks(tail.substr(eq + 1)));
      def.erase(std::remove_if(def.begin(), def.end(), [](char c) { return c == ',' || c == ')'; }), def.end());
      std::string value;
      const int kind = EvaluateValue(value, def, false, &ctx);
      if (!p.is_string && kind == kInteger) p.default_number = ToInt(value);
      if (p.is_string && kind == kString) p.default_text = value;
    }
    fn.parameters.push_back(std::move(p));
    if (comma >= list.size()) break;
  }
  // The same definition line run again (in a loop) defines nothing new: calls find the first one.
  const bool known = std::any_of(ctx.functions.begin(), ctx.functions.end(),
                                 [&](const ScriptFunction& f) { return f.body == fn.body && f.name == fn.name; });
  if (!known) {
    fn.index = static_cast<int>(ctx.functions.size());
    ctx.functions.push_back(std::move(fn));
  }
  // Skip the body: up to the "}" that balances the first "{".
  int depth = 0;
  bool opened = false;
  while (ctx.position < ctx.lines.size()) {
    const std::string_view l = SkipBlanks(ctx.Line(ctx.position++));
    if (!l.empty() && l[0] == '{') {
      ++depth;
      opened = true;
    } else if (!l.empty() && l[0] == '}') {
      --depth;
    }
    if (opened && depth <= 0) break;
  }
  return true;
}

Outcome Declaration(ScriptContext& ctx, std::string& line, const DeclarationForm& form) {
  const auto [is_static, is_string, keyword, cut] = form;
  if (ctx.call_depth > 0 || Skipping(ctx)) return Outcome::kNext;
  if (!is_static) {
    const std::size_t paren = line.find('('), eq = line.find('=');
    if (paren != std::string::npos && (eq == std::string::npos || paren < eq) &&
        DefineFunction(ctx, line, is_string, keyword))
      return Outcome::kNext;
  }
  std::string_view rest = std::string_view(line).substr(keyword);
  const std::size_t eq = rest.find('=');
  std::string value_text;
  if (eq != std::string_view::npos) {
    value_text.assign(rest.substr(eq + 1));
    if (!SubstituteVariables(ctx, value_text)) return Fail(ctx, kErrUnknownVariable, line);
  }
  std::string name;
  for (char c : rest.substr(0, std::min(rest.find_first_of("=;"), rest.size())))
    if (!IsBlank(c)) name += c;
  if (const int bad = CheckVariableName(name)) return Fail(ctx, bad, line);
  if (is_static) {
    if (!ctx.statics) return Outcome::kError;  // no session to keep it in
    if (ctx.statics->Contains(name)) return Outcome::kNext;  // declared before: the old value stays
    if (ctx.statics->Count() >= kMaxVariables) return Fail(ctx, kErrTooManyVariables, line);
  } else {
    if (ctx.FindLocal(name) || IsStaticName(ctx, name)) return Fail(ctx, kErrDeclaredTwice, line);
    if (ctx.locals.size() >= static_cast<std::size_t>(kMaxVariables)) return Fail(ctx, kErrTooManyVariables, line);
  }
  Variable v;
  v.name = name;
  v.is_string = is_string;
  if (!TrimBlanks(value_text).empty()) {
    // The value must have the declared kind: a call first, else a quoted string or an integer expression.
    std::string buf;
    int kind = EvaluateCalls(ctx, value_text, buf, line, true);
    if (ctx.stop_requested) return Outcome::kStop;
    const int wanted = is_string ? kString : kInteger;
    if (kind != wanted) {
      kind = EvaluateValue(buf, value_text, true, &ctx);
      if (kind == kString) buf = buf.substr(1, buf.size() - 2);
    } else if (kind == kString) {
      std::string decoded;
      if (!buf.empty() && buf[0] == '"' && EvaluateValue(decoded, buf, false, &ctx) == kString) buf = decoded;
    }
    if (kind != wanted) {
      // The wrong kind ends the run without a message, unless the value is wrong because the line
      // was cut: that the user could not tell from the script.
      if (cut)
        ReportScriptError(ctx, 0, Quoted(line),
                          "the line is longer than " + std::to_string(kMaxStatementLine) + " characters");
      return Outcome::kError;
    }
    if (is_string) SetText(v, buf);
    else v.number = ToInt(buf);
  }
  if (is_static) {
    if (ctx.statics->Declare(v) == StaticStore::Declared::kFull) return Fail(ctx, kErrTooManyVariables, line);
  } else {
    Variable& added = AddLocal(ctx, name, is_string);
    added = std::move(v);
  }
  return Outcome::kNext;
}

// The level an IF opens: a new one when the innermost is in use; inside a skipped part the new level
// takes its state and the IF is done (true, with the outcome).
bool IfLevel(ScriptContext& ctx, std::string_view line, Outcome* done) {
  if (ctx.IfState() != 0) {
    if (ctx.if_depth >= kMaxIfDepth) {
      *done = Limit(ctx, "IF nested deeper than 100 levels", line);
      return true;
    }
    const int32_t enclosing = ctx.IfState();
    ++ctx.if_depth;
    ctx.IfState() = 0;
    if (enclosing == 2 || enclosing == 3) {
      ctx.IfState() = enclosing;
      *done = Outcome::kNext;
      return true;
    }
  }
  ctx.block_flags |= kBlockIf;
  return false;
}

Outcome If(ScriptContext& ctx, std::string& line) {
  Outcome done;
  if (IfLevel(ctx, line, &done)) return done;
  WorkBuffer buf(ctx);
  std::string& work = buf.work();
  work = line;
  if (!SubstituteVariables(ctx, work)) return Fail(ctx, kErrUnknownVariable, line);
  const std::size_t open = work.find('(');
  if (open == std::string::npos) return Fail(ctx, kErrMalformed, line);
  bool result = false;
  const Outcome o = TestCondition(ctx, work, open + 1, line, &result);
  if (o != Outcome::kNext) return o;
  ctx.IfState() = result ? 1 : 2;
  return Outcome::kNext;
}

Outcome Else(ScriptContext& ctx, std::string& line) {
  if (ctx.if_depth > 0) {
    const int32_t enclosing = ctx.if_state[static_cast<std::size_t>(ctx.if_depth - 1)];
    if (enclosing == 2 || enclosing == 3) return Outcome::kNext;
    if (ctx.IfState() == 0) return Outcome::kNext;
  }
  int32_t& s = ctx.IfState();
  if (s == 0 || s == 3 || s == 4) return Fail(ctx, kErrElse, line);
  s = s == 1 ? 3 : 4;
  return Outcome::kNext;
}

Outcome Endif(ScriptContext& ctx, std::string& line) {
  if (ctx.IfState() == 0) return Fail(ctx, kErrEndif, line);
  ctx.IfState() = 0;
  if (ctx.if_depth > 0) --ctx.if_depth;
  else ctx.block_flags &= ~kBlockIf;
  return Outcome::kNext;
}

// The ")" that closes the "(" at open (parentheses counted, quotes respected), npos when none.
std::size_t ClosingParen(std::string_view s, std::size_t from) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (s[i] == '(') ++depth;
    else if (s[i] == ')' && --depth < 0) return i;
  }
  return std::string_view::npos;
}

Outcome For(ScriptContext& ctx, std::string& line) {
  if (Skipping(ctx)) return Outcome::kNext;
  ctx.block_flags |= kBlockFor;
  const std::size_t open = line.find('(');
  if (open == std::string::npos) return Fail(ctx, kErrMalformed, line);
  const std::size_t s1 = line.find(';', open + 1);
  if (s1 == std::string::npos) return Fail(ctx, kErrMalformed, line);
  if (!ctx.loop_active) {
    // First arrival: the init statement, then the body (the condition is not tested before it). A new
    // loop does not know where it ends yet.
    ctx.endfor_position = 0;
    const std::string init = line.substr(open + 1, s1 - open - 1);
    const Outcome o = SubStatement(ctx, init);
    if (o == Outcome::kError || o == Outcome::kStop) return o;
    ctx.loop_active = true;
    return Outcome::kNext;
  }
  const std::size_t s2 = line.find(';', s1 + 1);
  if (s2 == std::string::npos) return Fail(ctx, kErrMalformed, line);
  const std::size_t close = ClosingParen(line, s2 + 1);
  if (close == std::string::npos) return Fail(ctx, kErrMalformed, line);
  const std::string condition = line.substr(s1 + 1, s2 - s1 - 1);
  const std::string step = line.substr(s2 + 1, close - s2 - 1);
  Outcome o = SubStatement(ctx, step);
  if (o == Outcome::kError || o == Outcome::kStop) return o;
  if (TrimBlanks(condition).empty()) return Outcome::kNext;
  const uint32_t flags = ctx.block_flags;
  WorkBuffer buf(ctx);
  std::string& work = buf.work();
  work = condition;
  if (!SubstituteVariables(ctx, work)) return Fail(ctx, kErrUnknownVariable, line);
  work += ')';
  bool result = false;
  o = TestCondition(ctx, work, 0, line, &result);
  ctx.block_flags = flags;
  if (o != Outcome::kNext) return o;
  return result ? Outcome::kNext : Outcome::kLeaveLoop;
}

Outcome Return(ScriptContext& ctx, std::string& line) {
  WorkBuffer buf(ctx);
  std::string& work = buf.work();
  work = line;
  if (!SubstituteVariables(ctx, work)) return Fail(ctx, kErrUnknownVariable, line);
  const std::string value = TokenAt(work, 1, true);
  if (TrimBlanks(value).empty()) {
    ctx.result.clear();
    return Outcome::kStop;
  }
  // A command line returned (an alias's "RETURN /MODE $channel +i") is text as it stands.
  if (value[0] == '/' || value[0] == '\\') {
    ctx.result = value;
    return Outcome::kStop;
  }
  int32_t number = 0;
  std::string text;
  const int kind = EvaluateExpression(ctx, value, line, &number, &text);
  if (ctx.stop_requested) return Outcome::kStop;
  if (kind == kInteger) ctx.result = Signed(number);
  // A function's value is its bytes. What a whole run returns becomes a line (an alias's expansion,
  // the input line of "/eval"), which is decoded when it runs: a string's bytes go there kept.
  else if (kind == kString) ctx.result = ctx.call_depth > 0 ? text : text::KeepHexEscapes(text);
  else if (kind == kNoResult) ctx.result.clear();
  else ctx.result = value;
  return Outcome::kStop;
}

Outcome Goto(ScriptContext& ctx, std::string& line, std::string& label) {
  label = TokenAt(line, 1, true);
  label.resize(text::TrimRight(label, text::kBlanks).size());
  ctx.ClearIfStack();
  ctx.loop_active = false;
  ctx.block_flags &= ~(kBlockIf | kBlockFor);
  return Outcome::kGoto;
}

Outcome CommandLine(ScriptContext& ctx, std::string& line) {
  Host& host = ctx.host();
  WorkBuffer buf(ctx);
  std::string& work = buf.work();
  work = line;
  if (!SubstituteVariables(ctx, work)) return Fail(ctx, kErrUnknownVariable, line);
  if (ctx.separate_server) {
    // Without a window of its own a run hands only backslash lines on, with no target window.
    if (work[0] == '\\') {
      work.erase(0, 1);
      work += kCrLf;
      host.ExecuteLineWithServer(work, ctx.window);
    }
    return Outcome::kNext;
  }
  // Calls between "%" characters are replaced by their values.
  std::string& value = buf.scratch();
  std::size_t i = 0;
  while ((i = work.find('%', i)) != std::string::npos) {
    if (i + 1 < work.size() && (work[i + 1] == '#' || work[i + 1] == '&')) {
      ++i;
      continue;
    }
    const std::size_t close = work.find('%', i + 1);
    const std::size_t end = close == std::string::npos ? work.size() : close;
    const std::string inner = work.substr(i + 1, end - i - 1);
    const int kind = EvaluateCalls(ctx, inner, value, line, false);
    if (ctx.stop_requested) return Outcome::kStop;
    if (kind == kInteger || kind == kString || kind == kNoResult) {
      if (kind == kNoResult) value.clear();
      if (kind == kString) {
        if (!value.empty() && value.back() == '"') value.pop_back();
        if (!value.empty() && value.front() == '"') value.erase(0, 1);
      }
      work.replace(i, (close == std::string::npos ? work.size() : close + 1) - i, value);
      if (work.size() > kMaxCallText) work.resize(kMaxCallText);
      continue;  // scanning resumes at the start of the inserted value
    }
    i = close == std::string::npos ? work.size() : close + 1;
  }
  if (ctx.error_reported) return Outcome::kError;
  work += kCrLf;
  if (work[0] == '/') {
    host.ExecuteTyped(ctx.window, work);
  } else {
    work.erase(0, 1);
    host.ExecuteLine(work, ctx.window);
  }
  return Outcome::kNext;
}

// The operator of an assignment at text[i]; its code and length.
int AssignOperator(std::string_view s, std::size_t i, std::size_t* length) {
  struct Op {
    std::string_view text;
    int code;
  };
  static constexpr Op kOps[] = {{">>=", 10}, {"<<=", 11}, {"+=", 1}, {"-=", 2}, {"*=", 3}, {"/=", 4}, {"&=", 5},
                                {"|=", 6},   {"^=", 7},   {"~=", 8}, {"++", 12}, {"--", 13}};
  for (const Op& op : kOps)
    if (s.substr(i, op.text.size()) == op.text) {
      *length = op.text.size();
      return op.code;
    }
  // Anything else is a plain assignment; the value starts after the "=".
  const std::size_t eq = s.find('=', i);
  *length = eq == std::string_view::npos ? 1 : eq - i + 1;
  return 0;
}

int32_t Combine(int code, int32_t old, int32_t n) {
  switch (code) {
    case 0: return n;
    case 1: return WrapAdd(old, n);
    case 2: return WrapSub(old, n);
    case 3: return WrapMul(old, n);
    case 4: return n == 0 ? old : WrapDiv(old, n);
    case 5: return static_cast<int32_t>(static_cast<uint32_t>(old) & static_cast<uint32_t>(n));
    case 6: return static_cast<int32_t>(static_cast<uint32_t>(old) | static_cast<uint32_t>(n));
    case 7: return static_cast<int32_t>(static_cast<uint32_t>(old) ^ static_cast<uint32_t>(n));
    case 8: return static_cast<int32_t>(~static_cast<uint32_t>(n));
    case 10: return ShiftRight(old, n);
    case 11: return ShiftLeft(old, n);
    case 12: return WrapAdd(old, 1);
    case 13: return WrapSub(old, 1);
    default: return old;
  }
}

// Applies an evaluated value to a variable by the operator.
void Apply(Variable& v, int code, int kind, int32_t number, const std::string& text) {
  if (kind == kString && code != 12 && code != 13) {
    SetText(v, text);
    return;
  }
  if (v.is_string) {
    v.is_string = false;
    v.text.clear();
    v.number = 0;
  }
  v.number = Combine(code, v.number, number);
}

Outcome AssignParsed(ScriptContext& ctx, std::string_view name, int code, std::string_view value_text,
                     std::string_view line) {
  int kind = kInteger;
  int32_t number = 0;
  std::string text;
  if (code != 12 && code != 13) {
    WorkBuffer buf(ctx);
    std::string& value = buf.work();
    value.assign(value_text);
    if (!SubstituteVariables(ctx, value)) return Fail(ctx, kErrUnknownVariable, line);
    kind = EvaluateExpression(ctx, value, line, &number, &text);
    if (ctx.stop_requested) return Outcome::kStop;
    if (kind != kInteger && kind != kString) return Fail(ctx, kErrCannotEvaluate, line);
  }
  if (Variable* v = ctx.FindLocal(name)) {
    const bool was_string = v->is_string;
    Apply(*v, code, kind, number, text);
    if (v->is_string != was_string) ++ctx.names_version;
    return Outcome::kNext;
  }
  if (ctx.statics && ctx.statics->Count() > 0 &&
      ctx.statics->Update(name, [&](Variable& v) { Apply(v, code, kind, number, text); }))
    return Outcome::kNext;
  // An unknown name becomes a new local integer.
  if (CheckVariableName(name) != 0 || ctx.locals.size() >= static_cast<std::size_t>(kMaxVariables))
    return Fail(ctx, kErrUnknownVariable, line);
  Variable& v = AddLocal(ctx, name, false);
  Apply(v, code, kind, number, text);
  return Outcome::kNext;
}

Outcome Assignment(ScriptContext& ctx, std::string& line) {
  const std::size_t eq = line.find('=', 1);
  if (eq == std::string::npos && line.find("++") == std::string::npos && line.find("--") == std::string::npos)
    return Fail(ctx, kErrNoOperator, line);
  std::string name;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '%' || c == '$' || IsBlank(c)) continue;
    if (IsOperatorChar(c) || c == ';') break;
    name += c;
  }
  std::size_t length = 0;
  const int code = i < line.size() ? AssignOperator(line, i, &length) : 0;
  const std::string_view value = i + length <= line.size() ? std::string_view(line).substr(i + length) : std::string_view();
  return AssignParsed(ctx, name, code, value, line);
}

// True when the line starts with the name of a local or static variable followed by a blank or an
// operator character.
bool StartsWithVariable(ScriptContext& ctx, std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && IsNameChar(line[n])) ++n;
  if (n == 0 || n >= line.size() || !(IsBlank(line[n]) || IsOperatorChar(line[n]))) return false;
  const std::string_view name = line.substr(0, n);
  return ctx.FindLocal(name) != nullptr || IsStaticName(ctx, name);
}

Outcome ExpressionLine(ScriptContext& ctx, std::string& line) {
  WorkBuffer buf(ctx);
  std::string& work = buf.work();
  work = line;
  if (!SubstituteVariables(ctx, work)) return Fail(ctx, kErrUnknownVariable, line);
  std::string& out = buf.scratch();
  const int kind = EvaluateCalls(ctx, work, out, line, false);
  if (ctx.stop_requested) return Outcome::kStop;
  if (ctx.error_reported) return Outcome::kError;
  if (kind == kInteger || kind == kString || kind == kNoResult) return Outcome::kNext;
  // Plain text: said in the window like typed text.
  work += kCrLf;
  if (ctx.separate_server) ctx.host().ExecuteLineWithServer(work, ctx.window);
  else ctx.host().ExecuteLine(work, ctx.window);
  return Outcome::kNext;
}

// ---- Loops and labels in the run.

// Whether a line ends a loop; a "}" that closed an IF clears that mark and does not count.
bool IsLoopEnd(ScriptContext& ctx, std::string_view raw) {
  const std::string_view l = SkipBlanks(raw);
  if (text::StartsWithNoCase(l, "endfor")) return true;
  if (!l.empty() && l[0] == '}' && (ctx.block_flags & kBlockFor) && !(ctx.block_flags & kBlockIf)) {
    if (ctx.block_flags & kBlockIfClosed) {
      ctx.block_flags &= ~kBlockIfClosed;
      return false;
    }
    return true;
  }
  return false;
}

void LoopBookkeeping(ScriptContext& ctx, std::string_view raw) {
  const std::string_view l = SkipBlanks(raw);
  if (text::StartsWithNoCase(l, "for ")) {
    ctx.for_line.assign(l.substr(0, 999));
    ctx.for_position = ctx.position;
  } else if (IsLoopEnd(ctx, raw)) {
    ctx.block_flags &= ~kBlockFor;
    ctx.endfor_line.assign(l.substr(0, 99));
    ctx.endfor_position = ctx.position;
  }
}

bool FindLabel(ScriptContext& ctx, const std::string& label) {
  RunData& data = DataOf(ctx);
  if (!data.labels_built) {
    for (std::size_t i = 0; i < ctx.lines.size(); ++i) {
      const std::string_view l = ctx.Line(i);
      if (!l.empty() && l[0] == ':') data.labels.emplace(l.substr(1), i);  // the first one of a name wins
    }
    data.labels_built = true;
  }
  auto it = data.labels.find(label);
  if (it == data.labels.end()) return false;
  ctx.position = it->second + 1;
  return true;
}

bool LeaveLoop(ScriptContext& ctx) {
  if (ctx.endfor_position != 0) {
    ctx.position = ctx.endfor_position;
  } else {
    int depth = 0;
    bool found = false;
    while (ctx.position < ctx.lines.size()) {
      const std::string_view l = ctx.Line(ctx.position++);
      const std::string_view t = SkipBlanks(l);
      if (!t.empty() && t[0] == '{') {
        ++depth;
        continue;
      }
      if (IsLoopEnd(ctx, l)) {
        if (depth == 0) {
          found = true;
          break;
        }
        --depth;
      }
    }
    if (!found) return false;
  }
  ctx.loop_active = false;
  return true;
}

void MaybeYield(ScriptContext& ctx) {
  RunData& data = DataOf(ctx);
  if (!data.on_ui_thread || (++data.statements & 255) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - data.last_yield < std::chrono::milliseconds(kYieldEveryMs)) return;
  ctx.host().Yield(0);
  data.last_yield = std::chrono::steady_clock::now();
}

enum class Ended { kStop, kEnd, kExtern };

// Runs lines from ctx.position on. In a user function an error or #extern only skips the line, and the
// debugger is not opened.
Ended RunLines(ScriptContext& ctx, bool in_function) {
  std::string label;
  std::string replaced;  // a line the debugger gave, to run instead of the failed one
  enum class Next : uint8_t { kRead, kIndex, kReplaced } next = Next::kRead;
  std::size_t index = 0;
  for (;;) {
    if (ctx.Killed() || ctx.stop_requested) return Ended::kStop;
    MaybeYield(ctx);
    std::string_view raw;
    if (next == Next::kReplaced) {
      raw = replaced;
    } else {
      if (next == Next::kRead) {
        if (ctx.position >= ctx.lines.size()) return Ended::kEnd;
        index = ctx.position++;
      }
      raw = ctx.Line(index);
      ctx.line_index = index;
    }
    next = Next::kRead;
    label.clear();
    ctx.last_kind = kNotEvaluated;
    const Outcome o = ExecuteStatement(ctx, raw, label);
    if (ctx.stop_requested) return Ended::kStop;
    switch (o) {
      case Outcome::kStop: return Ended::kStop;
      case Outcome::kError: {
        if (in_function) continue;
        if (!ctx.host().ShowDebuggerSetting()) return Ended::kStop;
        std::string line(raw);
        ctx.debugger_state = OpenDebugger(ctx, line);
        if (ctx.debugger_state == kDebugDie) return Ended::kStop;
        replaced = std::move(line);
        next = Next::kReplaced;
        continue;
      }
      default: break;
    }
    LoopBookkeeping(ctx, raw);
    switch (o) {
      case Outcome::kGoto:
        if (!FindLabel(ctx, label)) return Ended::kStop;
        break;
      case Outcome::kLoopAgain:
        // The FOR line runs again; the lines after it follow.
        if (ctx.for_position == 0 || ctx.for_position > ctx.lines.size()) return Ended::kStop;
        ctx.position = ctx.for_position;
        index = ctx.for_position - 1;
        next = Next::kIndex;
        break;
      case Outcome::kLeaveLoop:
        if (!LeaveLoop(ctx)) return Ended::kStop;
        break;
      case Outcome::kSleep:
        SleepUnlessKilled(ctx.host(), static_cast<uint32_t>(std::max<int32_t>(0, ToInt(ctx.sleep_argument))),
                          ctx.kill_generation);
        break;
      case Outcome::kExtern:
        if (!in_function) return Ended::kExtern;
        break;
      default: break;
    }
  }
}

int RunUserFunction(ScriptContext& ctx, int index, std::string_view call, std::string& result) {
  if (ctx.call_depth >= kMaxCallDepth) {
    Limit(ctx, "user-function calls nested deeper than 100", call);
    return kNoValueKind;
  }
  const std::size_t fi = static_cast<std::size_t>(index);
  {
    // Bind the parameters from the call's arguments (or their defaults).
    std::string arg, value;
    auto& params = ctx.functions[fi].parameters;
    for (std::size_t p = 0; p < params.size(); ++p) {
      auto& param = params[p];
      int kind = kNoValueKind;
      if (GetArgument(arg, call, static_cast<int>(p + 1))) kind = EvaluateValue(value, arg, false, &ctx);
      if (!param.is_string) {
        param.number = kind == kInteger ? ToInt(value) : param.default_number;
      } else if (kind == kString) {
        param.text = value.substr(0, kMaxStringValue);
      } else {
        param.text = param.default_text.value_or(std::string());
      }
    }
  }
  ++ctx.call_depth;
  ctx.call_stack[static_cast<std::size_t>(ctx.call_depth)] = index;
  const std::size_t saved_position = ctx.position;
  std::string saved_result = std::move(ctx.result);
  ctx.result.clear();
  ctx.position = ctx.functions[fi].body;
  RunLines(ctx, true);
  result = std::move(ctx.result);
  ctx.result = std::move(saved_result);
  ctx.position = saved_position;
  --ctx.call_depth;
  if (ctx.stop_requested || ctx.Killed()) return kNoValueKind;
  const int kind = ctx.functions[fi].return_kind;
  if (kind == kInteger) result = Signed(ToInt(result));  // an integer function answers a number, whatever it returned
  return kind;
}

// ---- #extern.

std::vector<std::string> QuotedParts(std::string_view line) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = line.find('"', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) break;
    parts.emplace_back(line.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return parts;
}

std::vector<std::string> SplitCommand(std::string_view command) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && IsBlank(command[i])) ++i;
    const std::size_t start = i;
    while (i < command.size() && !IsBlank(command[i])) ++i;
    if (i > start) argv.emplace_back(command.substr(start, i - start));
  }
  return argv;
}

void RunExtern(ScriptContext& ctx, std::string_view line, std::string_view rest) {
  Host& host = ctx.host();
  const std::vector<std::string> parts = QuotedParts(line);
  if (parts.empty() || parts[0].empty()) {
    host.Show(ctx.window, "#extern: script languages are not available here; only the external-program form runs",
              Colour::kError);
    return;
  }
  const std::string root = host.ProgramDir();
  const std::string file = platform::SafeJoinPath(root, parts[0]);
  platform::EnsureParentDir(file);
  if (!platform::ReplaceFile(file, rest)) {
    host.Show(ctx.window, host.Message(134, {file}), Colour::kError);
    return;
  }
  struct stat st;
  const bool built = parts.size() > 1 && !parts[1].empty() &&
                     ::stat(platform::SafeJoinPath(root, parts[1]).c_str(), &st) == 0;
  std::size_t next = 3;
  if (!built && parts.size() > 2 && !parts[2].empty()) {
    const auto argv = SplitCommand(parts[2]);
    if (!argv.empty()) host.RunProcess(argv);
  }
  for (; next < parts.size() && !parts[next].empty(); ++next) {
    if (ctx.Killed()) return;
    const auto argv = SplitCommand(parts[next]);
    if (!argv.empty()) host.RunProcess(argv);
  }
}

// ---- Definition blocks.

// A keyword at the start of a line (only spaces before it) followed by a blank, from `from` on.
std::size_t FindKeyword(const std::string& text, std::string_view keyword, std::size_t from) {
  for (std::size_t pos = text.find(keyword, from); pos != std::string::npos; pos = text.find(keyword, pos + 1)) {
    std::size_t b = pos;
    while (b > 0 && text[b - 1] == ' ') --b;
    if (b != 0 && text[b - 1] != '\n' && text[b - 1] != '\r') continue;
    const std::size_t after = pos + keyword.size();
    if (after < text.size() && IsBlank(text[after])) return pos;
  }
  return std::string::npos;
}

// Writes a block body to a fresh temporary file in DYN; its path, "" on failure.
std::string WriteTemporary(const std::string& root, std::string_view body) {
  const std::string dir = platform::ResolvePath(root + "/DYN");
  platform::EnsureDir(dir);
  std::string path = dir + "/PREPROXXXXXX.TMP";
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return {};
  const bool ok = platform::WriteAll(fd, body);
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

void ExtractDefinitionBlocks(Host& host, std::string& text, int window) {
  static constexpr std::string_view kKeywords[] = {"alias", "event", "alarm", "spevent", "dialog"};
  std::string root;  // the program directory, asked for once a block is found
  int blocks = 0;
  bool again = true;
  while (again && blocks < kMaxDefinitionBlocks) {
    again = false;
    for (std::string_view keyword : kKeywords) {
      for (std::size_t pos = FindKeyword(text, keyword, 0); pos != std::string::npos;
           pos = FindKeyword(text, keyword, pos + 1)) {
        const std::size_t eol = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string name = TokenAt(std::string_view(text).substr(pos, eol - pos), 1);
        if (name.empty()) continue;
        const std::size_t open = text.find('{', pos + keyword.size());
        if (open == std::string::npos) continue;
        std::size_t close = std::string::npos;
        int depth = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
          if (text[i] == '{') ++depth;
          else if (text[i] == '}' && --depth == 0) {
            close = i;
            break;
          }
        }
        if (close == std::string::npos) continue;
        const std::string body = text.substr(open + 1, close - open - 1);
        text.erase(pos, close + 1 - pos);
        ++blocks;
        if (root.empty()) root = host.ProgramDir();
        if (keyword == "dialog") {
          const std::string dir = platform::ResolvePath(root + "/DYN");
          platform::EnsureDir(dir);
          platform::ReplaceFile(platform::SafeJoin(dir, platform::SanitizeName(name) + ".DLG"), body);
        } else {
          const std::string file = WriteTemporary(root, body);
          if (!file.empty()) {
            std::string command;
            if (keyword == "alias") command = "/_alias " + name + " 0 0 ?" + file;
            else if (keyword == "event") command = "/_event " + name + " 1 0 0 ?" + file;
            else if (keyword == "alarm") command = "/_alarm " + name + " 0 0 0 0 0 ?" + file;
            else command = "/_spevent " + name + " ?" + file;
            command += kCrLf;
            host.RunCommand(command, window);
            ::unlink(file.c_str());
          }
        }
        again = true;
        break;
      }
      if (again) break;
    }
  }
  if (blocks >= kMaxDefinitionBlocks) host.Diagnostic("ScriptLimit", "more than 1000 definition blocks in one script");
}

// A run refused before it starts says so in its window (for a run without one, the active window),
// quoting the script's first line.
void ReportRefusedRun(Host& host, const RunRequest& request, std::string_view reason) {
  const int window = request.window == -1 ? host.Active() : request.window;
  if (!host.Valid(window)) return;
  std::string_view first = request.script;
  first.remove_prefix(std::min(first.find_first_not_of(" \t\r\n"), first.size()));
  first = first.substr(0, first.find_first_of("\r\n"));
  host.Show(window, host.Message(242, {0, Quoted(first), reason}), Colour::kError);
}

// True when every line starts (after blanks) with a backslash.
bool PlainCommandMode(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size() && IsBlank(text[j])) ++j;
    if (j >= text.size() || text[j] != '\\') return false;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  }
  return true;
}

}  // namespace

// ---- Compiled statements: making and running them.

std::atomic<bool> g_compiled{true};
thread_local uint64_t t_compiled_runs = 0;

uint64_t StaticsVersion(ScriptContext& ctx) { return ctx.statics ? ctx.statics->Version() : 0; }
int RunningFunction(ScriptContext& ctx) {
  return ctx.call_depth > 0 ? ctx.call_stack[static_cast<std::size_t>(ctx.call_depth)] : -1;
}

using text::IsAsciiDigit;

// A name that could take in the digits of a value written next to it ("5_x" after "a_x" became "5_x"):
// all digits, or digits then "_" or "$" at its start, or "_" or "$" then digits at its end.
bool NameMeetsDigits(std::string_view name) {
  std::size_t a = 0;
  while (a < name.size() && IsAsciiDigit(name[a])) ++a;
  if (a == name.size()) return true;
  if (a > 0 && (name[a] == '_' || name[a] == '$')) return true;
  std::size_t b = name.size();
  while (b > 0 && IsAsciiDigit(name[b - 1])) --b;
  return b < name.size() && (name[b - 1] == '_' || name[b - 1] == '$');
}

// The variables substitution replaces, in its order, with their kinds.
struct Visible {
  std::string name;
  bool is_string;
  VarRef ref;
};

bool VisibleVariables(ScriptContext& ctx, std::vector<Visible>& out) {
  out.clear();
  if (ctx.statics && ctx.statics->Count() > 0)
    for (const Variable& v : ctx.statics->Snapshot()) out.push_back({v.name, v.is_string, {VarRef::kStatic, 0, v.name}});
  for (std::size_t i = 0; i < ctx.locals.size(); ++i)
    out.push_back({ctx.locals[i].name, ctx.locals[i].is_string, {VarRef::kLocal, static_cast<int>(i), {}}});
  if (auto* params = ctx.CurrentParameters())
    for (std::size_t i = 0; i < params->size(); ++i)
      if (!(*params)[i].name.empty())
        out.push_back({(*params)[i].name, (*params)[i].is_string, {VarRef::kParameter, static_cast<int>(i), {}}});
  for (const Visible& v : out)
    if (NameMeetsDigits(v.name)) return false;
  return true;
}

// A text with the values of variables standing in it, each as the one digit "0" (owner >= 0: the index
// of its reference).
struct Flat {
  std::string text;
  std::vector<int16_t> owner;
};

int16_t RefIndex(std::vector<VarRef>& refs, const VarRef& r) {
  for (std::size_t i = 0; i < refs.size(); ++i)
    if (refs[i].where == r.where && refs[i].index == r.index && refs[i].name == r.name) return static_cast<int16_t>(i);
  refs.push_back(r);
  return static_cast<int16_t>(refs.size() - 1);
}

// SubstituteVariables done with digits in place of values, for a text without double quotes. False when
// the result would not stand for every value the same way (a string variable, a handle, a %name%
// reference, a name over a value).
bool SubstituteSymbolic(const std::vector<Visible>& vars, std::string_view text, Flat& f, std::vector<VarRef>& refs) {
  if (text.find('"') != std::string_view::npos) return false;
  f.text.assign(text);
  f.owner.assign(text.size(), -1);
  std::string out;
  std::vector<int16_t> own;
  for (const Visible& v : vars) {
    const std::string& name = v.name;
    std::size_t pos = f.text.find(name);
    if (pos == std::string::npos) continue;
    out.clear();
    own.clear();
    std::size_t copied = 0;
    bool any = false;
    while (pos != std::string::npos) {
      const std::size_t end = pos + name.size();
      const bool before_ok = pos == 0 || !GluedToName(static_cast<unsigned char>(f.text[pos - 1]));
      const bool after_ok = end >= f.text.size() || !GluedToName(static_cast<unsigned char>(f.text[end]));
      if (!before_ok || !after_ok) {
        pos = f.text.find(name, pos + 1);
        continue;
      }
      for (std::size_t k = pos; k < end; ++k)
        if (f.owner[k] >= 0) return false;
      if (pos > 0 && (f.text[pos - 1] == '&' || f.text[pos - 1] == '^')) return false;
      if (v.is_string) return false;
      out.append(f.text, copied, pos - copied);
      own.insert(own.end(), f.owner.begin() + static_cast<std::ptrdiff_t>(copied), f.owner.begin() + static_cast<std::ptrdiff_t>(pos));
      out += '0';
      own.push_back(RefIndex(refs, v.ref));
      any = true;
      copied = end;
      pos = f.text.find(name, copied);
    }
    if (!any) continue;
    out.append(f.text, copied, std::string::npos);
    own.insert(own.end(), f.owner.begin() + static_cast<std::ptrdiff_t>(copied), f.owner.end());
    f.text.swap(out);
    f.owner.swap(own);
  }
  // A %name% pair is looked up at run time: the text path does it.
  const std::string& t = f.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    std::size_t k = i + 1;
    while (k < t.size() && IsNameChar(t[k])) ++k;
    if (k < t.size() && t[k] == '%' && k > i + 1) return false;
  }
  return true;
}

// The integer program of f.text[b, e): the tokens of the literal parts, a value at each digit that
// stands for one.
void MakeProgram(const Flat& f, std::size_t b, std::size_t e, Program& p) {
  p.clear();
  std::size_t seg = b;
  auto flush = [&](std::size_t end) {
    TokeniseInteger(std::string_view(f.text).substr(seg, end - seg),
                    [&](const IntegerToken& t) { p.push_back(ProgramToken{t.op, t.number, -1}); });
  };
  for (std::size_t i = b; i < e; ++i) {
    if (f.owner[i] < 0) continue;
    flush(i);
    p.push_back(ProgramToken{IntegerToken::kNumber, 0, f.owner[i]});
    seg = i + 1;
  }
  flush(e);
}

int32_t ReadRef(ScriptContext& ctx, const VarRef& r) {
  switch (r.where) {
    case VarRef::kLocal: return ctx.locals[static_cast<std::size_t>(r.index)].number;
    case VarRef::kParameter: {
      auto* params = ctx.CurrentParameters();
      return params ? (*params)[static_cast<std::size_t>(r.index)].number : 0;
    }
    case VarRef::kStatic: {
      Variable v;
      return ctx.statics && ctx.statics->Find(r.name, &v) && !v.is_string ? v.number : 0;
    }
  }
  return 0;
}

int32_t RunProgram(ScriptContext& ctx, const Compiled& c, const Program& p) {
  IntegerMachine m;
  for (const ProgramToken& t : p) {
    if (t.op != IntegerToken::kNumber) {
      m.Feed(IntegerToken{t.op, 0});
      continue;
    }
    const int32_t n = t.var < 0 ? t.number : ReadRef(ctx, c.refs[static_cast<std::size_t>(t.var)]);
    if (!m.Feed(IntegerToken{IntegerToken::kNumber, n})) break;
  }
  return m.value;
}

// A statement line as ExecuteStatement trims it (steps 2 and 3).
std::string_view Trimmed(std::string_view raw) {
  return text::TrimRight(SkipBlanks(raw.substr(0, kMaxStatementLine)), " ;");
}

// The trimmed line of a statement a program may stand for: not empty, no identifier, no comment or brace.
bool Compilable(std::string_view line) {
  return !line.empty() && line.find('$') == std::string_view::npos && !StartsWith(line, "/*") &&
         !StartsWith(line, "*/") && line[0] != '{' && line[0] != '}';
}

bool CompileAssign(ScriptContext& ctx, const std::vector<Visible>& vars, std::string_view line, Compiled& c,
                   CompiledAssign& a) {
  if (!Compilable(line) || Classify(ctx, line) != Kind::kAssignment) return false;
  if (line.find('=', 1) == std::string_view::npos && line.find("++") == std::string_view::npos &&
      line.find("--") == std::string_view::npos)
    return false;
  std::string name;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '%' || ch == '$' || IsBlank(ch)) continue;
    if (IsOperatorChar(ch) || ch == ';') break;
    name += ch;
  }
  std::size_t length = 0;
  a.code = i < line.size() ? AssignOperator(line, i, &length) : 0;
  if (Variable* v = ctx.FindLocal(name)) {
    a.local = true;
    a.index = static_cast<int>(v - ctx.locals.data());
  } else if (ctx.statics && ctx.statics->Contains(name)) {
    a.local = false;
    a.name = name;
  } else {
    return false;  // a new local: the text path declares it
  }
  if (a.code == 12 || a.code == 13) return true;
  const std::string_view value = i + length <= line.size() ? line.substr(i + length) : std::string_view();
  if (TrimBlanks(value).empty()) return false;
  Flat f;
  if (!SubstituteSymbolic(vars, value, f, c.refs)) return false;
  if (f.text.find('(') != std::string::npos) return false;  // calls take the text path
  MakeProgram(f, 0, f.text.size(), a.value);
  return true;
}

// The clauses of a condition in f.text from `start`; false when any clause would not parse.
bool CompileCondition(const Flat& f, std::size_t start, std::vector<CompiledClause>& out) {
  out.clear();
  std::size_t i = start;
  for (;;) {
    ClauseText t;
    if (!ParseClause(f.text, i, &t)) return false;
    CompiledClause cc;
    cc.op = t.op;
    cc.connector = t.connector;
    const std::size_t lb = static_cast<std::size_t>(t.left.data() - f.text.data());
    const std::size_t rb = static_cast<std::size_t>(t.right.data() - f.text.data());
    MakeProgram(f, lb, lb + t.left.size(), cc.left);
    MakeProgram(f, rb, rb + t.right.size(), cc.right);
    out.push_back(std::move(cc));
    if (t.connector == 0) return true;
    i = t.next;
  }
}

bool TestCompiled(ScriptContext& ctx, const Compiled& c, const std::vector<CompiledClause>& clauses) {
  for (const CompiledClause& cl : clauses) {
    const int32_t l = RunProgram(ctx, c, cl.left), r = RunProgram(ctx, c, cl.right);
    const bool clause = Compare(cl.op, l < r ? -1 : (l > r ? 1 : 0));
    if (Decided(clause, cl.connector)) return clause;
  }
  return false;
}

std::unique_ptr<Compiled> Compile(ScriptContext& ctx, std::string_view raw) {
  auto c = std::make_unique<Compiled>();
  c->names = ctx.names_version;
  c->statics = StaticsVersion(ctx);
  c->function = RunningFunction(ctx);
  const std::string_view line = Trimmed(raw);
  std::vector<Visible> vars;
  if (!Compilable(line) || !VisibleVariables(ctx, vars)) return c;
  switch (Classify(ctx, line)) {
    case Kind::kAssignment:
      if (CompileAssign(ctx, vars, line, *c, c->assign)) c->form = Compiled::Form::kAssign;
      break;
    case Kind::kIf: {
      Flat f;
      if (!SubstituteSymbolic(vars, line, f, c->refs)) break;
      const std::size_t open = f.text.find('(');
      if (open == std::string::npos || f.text.find('(', open + 1) != std::string::npos) break;
      if (CompileCondition(f, open + 1, c->condition)) c->form = Compiled::Form::kIf;
      break;
    }
    case Kind::kFor: {
      const std::size_t open = line.find('(');
      const std::size_t s1 = open == std::string_view::npos ? open : line.find(';', open + 1);
      const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(';', s1 + 1);
      const std::size_t close = s2 == std::string_view::npos ? s2 : ClosingParen(line, s2 + 1);
      if (close == std::string_view::npos) break;
      const std::string_view step = Trimmed(line.substr(s2 + 1, close - s2 - 1));
      c->has_step = !step.empty();
      if (c->has_step && !CompileAssign(ctx, vars, step, *c, c->assign)) break;
      const std::string_view condition = line.substr(s1 + 1, s2 - s1 - 1);
      if (!TrimBlanks(condition).empty()) {
        Flat f;
        if (!SubstituteSymbolic(vars, condition, f, c->refs) || f.text.find('(') != std::string::npos) break;
        f.text += ')';
        f.owner.push_back(-1);
        if (!CompileCondition(f, 0, c->condition)) break;
      }
      c->form = Compiled::Form::kFor;
      break;
    }
    case Kind::kEndfor:
      c->form = Compiled::Form::kEndfor;
      break;
    default:
      break;
  }
  return c;
}

void RunAssign(ScriptContext& ctx, const Compiled& c, const CompiledAssign& a) {
  const int32_t n = (a.code == 12 || a.code == 13) ? 0 : RunProgram(ctx, c, a.value);
  if (a.local) {
    Variable& v = ctx.locals[static_cast<std::size_t>(a.index)];
    const bool was_string = v.is_string;
    Apply(v, a.code, kInteger, n, {});
    if (v.is_string != was_string) ++ctx.names_version;
  } else {
    ctx.statics->Update(a.name, [&](Variable& v) { Apply(v, a.code, kInteger, n, {}); });
  }
}

// Runs line `index` through its program when it has a usable one; false sends it down the text path.
bool RunCompiled(ScriptContext& ctx, std::size_t index, std::string_view raw, Outcome* outcome) {
  if (ctx.debugger_state != 0 || ctx.debug || ctx.in_comment || ctx.separate_server || ctx.local_macros != 0 ||
      GlobalMacroCount() != 0)
    return false;
  RunData& data = DataOf(ctx);
  if (data.compiled.size() != ctx.lines.size()) {
    data.compiled.resize(ctx.lines.size());
    data.runs.resize(ctx.lines.size());
  }
  // A line that runs once (most lines of most scripts) is not worth a program.
  if (!data.runs[index]) {
    data.runs[index] = 1;
    return false;
  }
  std::unique_ptr<Compiled>& slot = data.compiled[index];
  if (!slot || slot->names != ctx.names_version || slot->statics != StaticsVersion(ctx) ||
      slot->function != RunningFunction(ctx))
    slot = Compile(ctx, raw);
  const Compiled& c = *slot;
  switch (c.form) {
    case Compiled::Form::kNone:
      return false;
    case Compiled::Form::kAssign:
      SetCurrentScriptLine(raw);
      if (!Skipping(ctx)) RunAssign(ctx, c, c.assign);
      *outcome = Outcome::kNext;
      return true;
    case Compiled::Form::kIf: {
      SetCurrentScriptLine(raw);
      if (IfLevel(ctx, raw, outcome)) return true;
      ctx.IfState() = TestCompiled(ctx, c, c.condition) ? 1 : 2;
      *outcome = Outcome::kNext;
      return true;
    }
    case Compiled::Form::kFor: {
      if (Skipping(ctx)) {
        *outcome = Outcome::kNext;
        return true;
      }
      if (!ctx.loop_active) return false;  // the first arrival runs the init statement: the text path
      SetCurrentScriptLine(raw);
      ctx.block_flags |= kBlockFor;
      if (c.has_step) RunAssign(ctx, c, c.assign);
      *outcome = c.condition.empty() || TestCompiled(ctx, c, c.condition) ? Outcome::kNext : Outcome::kLeaveLoop;
      return true;
    }
    case Compiled::Form::kEndfor:
      if (Skipping(ctx)) {
        *outcome = Outcome::kNext;
        return true;
      }
      if (!ctx.loop_active) return false;
      SetCurrentScriptLine(raw);
      *outcome = Outcome::kLoopAgain;
      return true;
  }
  return false;
}

// ---- ExecuteStatement.

namespace {

Outcome Statement(ScriptContext& ctx, std::string_view raw, std::string& label) {
  // 1. A run without a window of its own needs its server window's session.
  if (ctx.separate_server && ctx.host().Kind(ctx.window) != 1) return Outcome::kStop;
  // 2. The working line.
  WorkBuffer buf(ctx);
  std::string& line = buf.work();
  line.assign(raw.substr(0, kMaxStatementLine));
  const bool cut = raw.size() > kMaxStatementLine;
  if (ctx.debugger_state == kDebugDie) return Outcome::kStop;
  SetCurrentScriptLine(line);
  // 3. Blanks in front, blanks and semicolons at the end.
  std::size_t lead = 0;
  while (lead < line.size() && IsBlank(line[lead])) ++lead;
  line.erase(0, lead);
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  if (line.empty()) return Outcome::kNext;
  // 4. Single-stepping.
  if (ctx.debugger_state == kDebugStep) {
    ctx.debugger_state = OpenDebugger(ctx, line);
    if (ctx.debugger_state == kDebugDie) return Outcome::kStop;
    if (line.empty()) return Outcome::kNext;
  }
  // 5. Macros, 6. identifiers.
  ExpandMacros(ctx, line);
  if (line.find('$') != std::string::npos) SubstituteIdentifiers(ctx, line);
  if (line.empty()) return Outcome::kNext;
  // 7. Comments and braces.
  if (StartsWith(line, "/*")) {
    ctx.in_comment = true;
    return Outcome::kNext;
  }
  if (StartsWith(line, "*/")) {
    ctx.in_comment = false;
    return Outcome::kNext;
  }
  if (ctx.in_comment || line[0] == '{') return Outcome::kNext;
  if (line[0] == '}') {
    if (!(ctx.block_flags & (kBlockIf | kBlockFor))) {
      line = "return";
    } else if (ctx.block_flags & kBlockIf) {
      if (ctx.IfState() == 0) return Outcome::kNext;
      line = "endif";
      ctx.block_flags |= kBlockIfClosed;
      if (ctx.if_depth == 0) ctx.block_flags &= ~kBlockIf;
    } else {
      if (!ctx.loop_active) return Outcome::kNext;
      line = "endfor";
    }
  }
  if (ctx.debug) ctx.host().Show(ctx.window, ctx.host().Message(240, {line}), Colour::kOk);
  // 8. What the line is.
  const Kind kind = Classify(ctx, line);
  switch (kind) {
    case Kind::kDirective: return Directive(ctx, line);
    case Kind::kString:
      return Declaration(ctx, line, {.is_static = false, .is_string = true, .keyword = 7, .cut = cut});
    case Kind::kInt:
      return Declaration(ctx, line, {.is_static = false, .is_string = false, .keyword = 4, .cut = cut});
    case Kind::kStaticString:
      return Declaration(ctx, line, {.is_static = true, .is_string = true, .keyword = 13, .cut = cut});
    case Kind::kStaticInt:
      return Declaration(ctx, line, {.is_static = true, .is_string = false, .keyword = 10, .cut = cut});
    case Kind::kFor: return For(ctx, line);
    case Kind::kIf: return If(ctx, line);
    case Kind::kElse: return Else(ctx, line);
    case Kind::kEndif: return Endif(ctx, line);
    default: break;
  }
  if (Skipping(ctx)) return Outcome::kNext;
  switch (kind) {
    case Kind::kEndfor:
    case Kind::kBreak:
    case Kind::kContinue:
      if (!ctx.loop_active) return Fail(ctx, kErrOutsideLoop, line);
      if (kind == Kind::kEndfor) return Outcome::kLoopAgain;
      ctx.ClearIfStack();
      return kind == Kind::kBreak ? Outcome::kLeaveLoop : Outcome::kLoopAgain;
    case Kind::kReturn: return Return(ctx, line);
    case Kind::kGoto: return Goto(ctx, line, label);
    case Kind::kComment: return Outcome::kNext;
    case Kind::kCommand: return CommandLine(ctx, line);
    case Kind::kAssignment: return Assignment(ctx, line);
    default: return ExpressionLine(ctx, line);
  }
}

}  // namespace

Outcome ExecuteStatement(ScriptContext& ctx, std::string_view raw, std::string& label) {
  if (!ctx.run_user_function) ctx.run_user_function = RunUserFunction;
  const std::size_t index = std::exchange(ctx.line_index, SIZE_MAX);
  Outcome fast;
  if (index < ctx.lines.size() && g_compiled.load(std::memory_order_relaxed) && RunCompiled(ctx, index, raw, &fast)) {
    ++t_compiled_runs;
    return fast;
  }
  // Errors reported while this statement runs make it fail; those of statements it runs in turn (the
  // body of a user function) stay theirs.
  const bool outer = ctx.error_reported;
  ctx.error_reported = false;
  Outcome o = Statement(ctx, raw, label);
  if (ctx.error_reported && o != Outcome::kStop) o = Outcome::kError;
  ctx.error_reported = outer;
  return o;
}

void UseCompiledStatements(bool on) { g_compiled.store(on); }
uint64_t CompiledStatementsRun() { return t_compiled_runs; }

bool AssignVariable(ScriptContext& ctx, std::string_view name, std::string_view value) {
  const std::string line = std::string(name) + " = " + std::string(value);
  return AssignParsed(ctx, name, 0, value, line) == Outcome::kNext;
}

std::string WatchValue(ScriptContext& ctx, std::string_view name) {
  Variable v;
  if (!ReadVariable(ctx, name, &v)) return "?";
  std::string value = ShowValue(v);
  return value.empty() ? "?" : value;
}

// ---- RunScript.

int RunScript(const RunRequest& request) {
  VANTA_ASSERT_NO_LOCKS_HELD();
  std::shared_ptr<Host> host_ptr = SharedHost();
  Host& host = *host_ptr;
  // 1. The argument string, cut before it is escaped (an escape is four bytes for one). Someone else's
  // text loses its line end and has any other CR or LF escaped: the positional pass puts the words
  // into the script text before it is split into lines, where a line break would start a line of
  // the sender's choosing.
  const bool foreign = request.source == ArgumentSource::kForeign;
  std::string arguments(request.arguments.substr(0, 999));
  if (foreign) arguments.resize(StripLineEnd(arguments).size());
  EscapeArgumentText(arguments, !foreign, foreign ? Escaping::kForeign : Escaping::kScriptText);
  if (request.result) request.result->clear();
  // 2. Nothing to run.
  if (request.script.empty()) return kLockDefault;
  // The chain the run belongs to: an alias that a script's line names runs on a thread of its own,
  // one level deeper than that script. A chain "/killscripts" ended runs nothing more.
  const commands::RunChain chain = commands::CurrentRunChain();
  if (chain.depth > 0 && KillGeneration() != chain.generation) return kLockDefault;
  if (chain.depth >= kMaxNesting) {
    ReportRefusedRun(host, request,
                     "scripts nested more than " + std::to_string(kMaxNesting) + " deep: this one does not run");
    return kLockDefault;
  }
  const uint64_t generation = chain.depth > 0 ? chain.generation : KillGeneration();
  const commands::RunChainScope in_chain(commands::RunChain{chain.depth + 1, generation});
  // What the script sends is automatic output of its file, queued behind the user's own lines,
  // unless the user's line runs it (or an automatic source such as the black list ran it).
  const std::string_view file = request.extra.substr(request.extra.find_last_of('/') + 1);
  const sessions::SendOriginScope send_origin(sessions::AutomaticOrigin(file.empty() ? "scripts" : file));
  // 3. Line breaks at the end.
  std::string_view script = request.script;
  script = StripLineEnd(script);
  std::string text(script);
  // 4. Definition blocks become records.
  ExtractDefinitionBlocks(host, text, request.window);
  // 5. Positional parameters, into a new text that grows at most by a few megabytes.
  text = SubstitutePositional(text, arguments, text.size() + (4u << 20));
  // 6. A script of backslash lines only is handed to the execute-line operation as it stands.
  if (PlainCommandMode(text)) {
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      std::size_t end = i;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      if (end > i) {
        std::string_view l = SkipBlanks(std::string_view(text).substr(i, end - i));
        if (!l.empty() && l[0] == '\\') l.remove_prefix(1);
        std::string line(l);
        line += kCrLf;
        host.ExecuteLine(line, request.window);
      }
      i = end;
    }
    return kLockDefault;
  }
  // 7, 8. Count the run in, with the configured flood delay.
  if (!EnterRun(host, host.FloodDelaySetting())) {
    SetCurrentScriptLine({});
    ReportRefusedRun(host, request,
                     "more than " + std::to_string(kMaxNesting) + " scripts run at once: this one does not run");
    return kLockDefault;
  }
  struct Leave {
    Host& host;
    ~Leave() {
      LeaveRun(host);
      SetCurrentScriptLine({});
    }
  } leave{host};
  // 9. The window.
  ScriptContext ctx(host_ptr);
  ctx.kill_generation = generation;
  if (request.window == -1) {
    const int active = host.Active();
    if (!host.Valid(active)) return kLockDefault;
    int server = host.AssociatedServer(active);
    if (!host.Valid(server)) server = 0;
    ctx.window = server;
    ctx.separate_server = true;
  } else {
    if (!host.Valid(request.window)) return kLockDefault;
    ctx.window = request.window;
  }
  ctx.channel_window = request.channel_window == kSameWindow ? request.window : request.channel_window;
  ctx.statics = host.Statics(ctx.separate_server ? ctx.window : host.AssociatedServer(ctx.window));
  // 10. The context.
  ctx.text = std::move(text);
  ctx.SplitLines();
  ctx.arguments = std::move(arguments);
  ctx.arguments.resize(StripLineEnd(ctx.arguments).size());
  ctx.extra.assign(request.extra.substr(0, 500));
  ctx.run_user_function = RunUserFunction;
  RunData& data = DataOf(ctx);
  data.on_ui_thread = host.OnUiThread();
  data.last_yield = std::chrono::steady_clock::now();
  // 11. The lines.
  const Ended ended = RunLines(ctx, false);
  if (ended == Ended::kExtern) {
    const std::string extern_line = ctx.result;
    const std::size_t from = ctx.position < ctx.lines.size() ? ctx.lines[ctx.position].start : ctx.text.size();
    RunExtern(ctx, extern_line, std::string_view(ctx.text).substr(from));
  }
  // 12. The end.
  if (request.result) *request.result = ctx.result;
  return ctx.lock_result;
}

}  // namespace vanta::script
