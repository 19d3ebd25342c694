#include "script/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "dispatch/masks.h"
#include "platform/codec.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "script/context.h"
#include "script/debugger.h"
#include "script/identifiers.h"
#include "script/positional.h"
#include "script/state.h"

namespace vanta::script {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The most definition blocks one run takes out of its script.
constexpr int kMaxDefinitionBlocks = 1000;
// A run on the user-interface thread lets the loop work at least this often.
constexpr int kYieldEveryMs = 50;

// ---- Small text helpers.

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  s = SkipBlanks(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Word n of a line (runs of blanks separate words), or the line from word n on.
std::string Word(std::string_view line, int n, bool rest = false) {
  std::string out;
  dispatch::Token(line, n, out, rest);
  return out;
}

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

// ---- The run's state beyond the context: caches of the script's lines.

struct RunData {
  Buffers buffers;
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

// Ends the run at a limit of the language, with a note for the "Debug" section.
Outcome Limit(ScriptContext& ctx, std::string_view what, std::string_view line) {
  ctx.host().Diagnostic("ScriptLimit", std::string(what) + ": " + std::string(line.substr(0, 200)));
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

// Reads the clauses of a condition from text[start] up to the ")" that closes it, left to right
// without precedence. kNext with *result set, or kError / kStop.
Outcome TestCondition(ScriptContext& ctx, std::string_view text, std::size_t start, std::string_view line,
                      bool* result) {
  const std::size_t n = text.size();
  std::size_t i = start;
  for (;;) {
    while (i < n && IsBlank(text[i])) ++i;
    // The left operand runs up to the first comparison character outside quotes; "<<" and ">>" stay
    // in the operand.
    const std::size_t ls = i;
    bool quoted = false;
    while (i < n) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted) {
        if (c == '=' || c == '!') break;
        if (c == '<' || c == '>') {
          const bool shift = (i + 1 < n && (text[i + 1] == '<' || text[i + 1] == '>')) ||
                             (i > ls && (text[i - 1] == '<' || text[i - 1] == '>'));
          if (!shift) break;
        }
      }
      ++i;
    }
    const std::string_view left = text.substr(ls, i - ls);
    if (TrimBlanks(left).empty() || i >= n) return Fail(ctx, kErrMalformed, line);
    enum { kEq, kNe, kLe, kGe, kLt, kGt } op;
    const char c = text[i];
    const char d = i + 1 < n ? text[i + 1] : '\0';
    if (c == '=' && d == '=') op = kEq;
    else if (c == '!' && d == '=') op = kNe;
    else if (c == '<' && d == '=') op = kLe;
    else if (c == '>' && d == '=') op = kGe;
    else if (c == '<') op = kLt;
    else if (c == '>') op = kGt;
    else return Fail(ctx, kErrMalformed, line);
    i += (op == kLt || op == kGt) ? 1 : 2;
    while (i < n && IsBlank(text[i])) ++i;
    // The right operand runs up to the ")" closing the condition, or up to "&&" or "||".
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
    const std::string_view right = text.substr(rs, i - rs);
    if (TrimBlanks(right).empty()) return Fail(ctx, kErrMalformed, line);

    int32_t ln = 0, rn = 0;
    std::string lt, rt;
    const int lk = Operand(ctx, left, line, &ln, &lt);
    if (lk == 0) return ctx.stop_requested ? Outcome::kStop : Outcome::kError;
    const int rk = Operand(ctx, right, line, &rn, &rt);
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
    bool clause = false;
    switch (op) {
      case kEq: clause = cmp == 0; break;
      case kNe: clause = cmp != 0; break;
      case kLe: clause = cmp <= 0; break;
      case kGe: clause = cmp >= 0; break;
      case kLt: clause = cmp < 0; break;
      case kGt: clause = cmp > 0; break;
    }
    if (i + 1 < n && (text[i] == '&' || text[i] == '|') && text[i + 1] == text[i]) {
      const char connector = text[i];
      i += 2;
      if (clause && connector == '|') {
        *result = true;
        return Outcome::kNext;
      }
      if (!clause && connector == '&') {
        *result = false;
        return Outcome::kNext;
      }
      continue;
    }
    *result = clause;
    return Outcome::kNext;
  }
}

// ---- Statements.

Outcome Directive(ScriptContext& ctx, std::string& line);
Outcome Declaration(ScriptContext& ctx, std::string& line, bool is_static, bool is_string, std::size_t keyword);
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
    const std::string name = "_____" + Word(line, 1);
    if (const int bad = CheckVariableName(name)) return Fail(ctx, bad, line);
    if (ctx.FindLocal(name) || IsStaticName(ctx, name)) return Fail(ctx, kErrDeclaredTwice, line);
    const std::string value_text = Word(line, 2, true);
    int32_t number = 0;
    std::string text;
    if (EvaluateExpression(ctx, value_text, line, &number, &text) != kString) return Outcome::kError;
    SetText(AddLocal(ctx, name, true), text);
  } else if (StartsWith(d, "sleep")) {
    ctx.sleep_argument = Word(line, 1).substr(0, 99);
    return Outcome::kSleep;
  } else if (StartsWith(d, "fast")) {
    SetRunFloodDelay(ctx.host(), ToInt(Word(line, 1)));
  } else if (StartsWith(d, "watch")) {
    const std::string name = Word(line, 1);
    ctx.host().Show(ctx.window, ctx.host().Message(241, {name, WatchValue(ctx, name)}), Colour::kInfo);
  } else if (StartsWith(d, "require")) {
    const int32_t major = ToInt(Word(line, 1)), build = ToInt(Word(line, 2));
    const std::string platform = Word(line, 3);
    if (major >= 7 || (major == 6 && build > 11)) {
      ctx.host().Show(ctx.window,
                      "***Error*** : This script requires at least VantaIRC version " + std::to_string(uint32_t(major)) +
                          " built [" + std::to_string(uint32_t(build)) + "] to be run ! Check for updates !",
                      Colour::kError);
      return Outcome::kStop;
    }
    if (platform::EqualsNoCase(platform, "linux")) {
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

Outcome Declaration(ScriptContext& ctx, std::string& line, bool is_static, bool is_string, std::size_t keyword) {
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
    if (kind != wanted) return Outcome::kError;  // the wrong kind ends the run without a message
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

Outcome If(ScriptContext& ctx, std::string& line) {
  if (ctx.IfState() != 0) {
    if (ctx.if_depth >= kMaxIfDepth) return Limit(ctx, "IF nested deeper than 100 levels", line);
    const int32_t enclosing = ctx.IfState();
    ++ctx.if_depth;
    ctx.IfState() = 0;
    if (enclosing == 2 || enclosing == 3) {
      ctx.IfState() = enclosing;
      return Outcome::kNext;
    }
  }
  ctx.block_flags |= kBlockIf;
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
  const std::string value = Word(work, 1, true);
  if (TrimBlanks(value).empty()) {
    ctx.result.clear();
    return Outcome::kStop;
  }
  int32_t number = 0;
  std::string text;
  const int kind = EvaluateExpression(ctx, value, line, &number, &text);
  if (ctx.stop_requested) return Outcome::kStop;
  if (kind == kInteger) ctx.result = Signed(number);
  else if (kind == kString) ctx.result = text;
  else if (kind == kNoResult) ctx.result.clear();
  else ctx.result = value;
  return Outcome::kStop;
}

Outcome Goto(ScriptContext& ctx, std::string& line, std::string& label) {
  label = Word(line, 1, true);
  while (!label.empty() && IsBlank(label.back())) label.pop_back();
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
  if (platform::StartsWithNoCase(l, "endfor")) return true;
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
  if (platform::StartsWithNoCase(l, "for ")) {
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
  std::string again;  // a line to run again (after the debugger, or the FOR line of a loop)
  bool repeat = false;
  for (;;) {
    if (ctx.Killed() || ctx.stop_requested) return Ended::kStop;
    MaybeYield(ctx);
    std::string_view raw;
    if (repeat) {
      raw = again;
      repeat = false;
    } else {
      if (ctx.position >= ctx.lines.size()) return Ended::kEnd;
      raw = ctx.Line(ctx.position++);
    }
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
        again = std::move(line);
        repeat = true;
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
        if (ctx.for_position == 0 || ctx.for_position > ctx.lines.size()) return Ended::kStop;
        ctx.position = ctx.for_position;
        again.assign(ctx.Line(ctx.for_position - 1));
        repeat = true;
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
  ++ctx.names_version;
  const std::size_t saved_position = ctx.position;
  std::string saved_result = std::move(ctx.result);
  ctx.result.clear();
  ctx.position = ctx.functions[fi].body;
  RunLines(ctx, true);
  result = std::move(ctx.result);
  ctx.result = std::move(saved_result);
  ctx.position = saved_position;
  --ctx.call_depth;
  ++ctx.names_version;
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
  const std::string root = host.ProgramDir();
  int blocks = 0;
  bool again = true;
  while (again && blocks < kMaxDefinitionBlocks) {
    again = false;
    for (std::string_view keyword : kKeywords) {
      for (std::size_t pos = FindKeyword(text, keyword, 0); pos != std::string::npos;
           pos = FindKeyword(text, keyword, pos + 1)) {
        const std::size_t eol = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string name = Word(std::string_view(text).substr(pos, eol - pos), 1);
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

// ---- ExecuteStatement.

namespace {

Outcome Statement(ScriptContext& ctx, std::string_view raw, std::string& label) {
  // 1. A run without a window of its own needs its server window's session.
  if (ctx.separate_server && ctx.host().Kind(ctx.window) != 1) return Outcome::kStop;
  // 2. The working line.
  WorkBuffer buf(ctx);
  std::string& line = buf.work();
  line.assign(raw.substr(0, kMaxStatementLine));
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
  const char c0 = line[0];
  if (c0 == '#') return Directive(ctx, line);
  if (StartsWith(line, "string ")) return Declaration(ctx, line, false, true, 7);
  if (StartsWith(line, "int ")) return Declaration(ctx, line, false, false, 4);
  if (StartsWith(line, "staticstring ")) return Declaration(ctx, line, true, true, 13);
  if (StartsWith(line, "staticint ")) return Declaration(ctx, line, true, false, 10);
  using platform::StartsWithNoCase;
  if (StartsWithNoCase(line, "FOR ")) return For(ctx, line);
  if (StartsWithNoCase(line, "IF ")) return If(ctx, line);
  if (StartsWithNoCase(line, "ELSE")) return Else(ctx, line);
  if (StartsWithNoCase(line, "ENDIF")) return Endif(ctx, line);
  if (Skipping(ctx)) return Outcome::kNext;
  if (StartsWithNoCase(line, "ENDFOR") || StartsWithNoCase(line, "BREAK") || StartsWithNoCase(line, "CONTINUE")) {
    if (!ctx.loop_active) return Fail(ctx, kErrOutsideLoop, line);
    if (StartsWithNoCase(line, "ENDFOR")) return Outcome::kLoopAgain;
    ctx.ClearIfStack();
    return StartsWithNoCase(line, "BREAK") ? Outcome::kLeaveLoop : Outcome::kLoopAgain;
  }
  if (StartsWithNoCase(line, "RETURN")) return Return(ctx, line);
  if (StartsWithNoCase(line, "GOTO ")) return Goto(ctx, line, label);
  if (StartsWith(line, "//") || c0 == ':') return Outcome::kNext;
  if (c0 == '/' || c0 == '\\') return CommandLine(ctx, line);
  if (c0 == '%' || c0 == '$' || StartsWithVariable(ctx, line)) return Assignment(ctx, line);
  return ExpressionLine(ctx, line);
}

}  // namespace

Outcome ExecuteStatement(ScriptContext& ctx, std::string_view raw, std::string& label) {
  if (!ctx.run_user_function) ctx.run_user_function = RunUserFunction;
  // Errors reported while this statement runs make it fail; those of statements it runs in turn (the
  // body of a user function) stay theirs.
  const bool outer = ctx.error_reported;
  ctx.error_reported = false;
  Outcome o = Statement(ctx, raw, label);
  if (ctx.error_reported && o != Outcome::kStop) o = Outcome::kError;
  ctx.error_reported = outer;
  return o;
}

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
  std::shared_ptr<Host> host_ptr = SharedHost();
  Host& host = *host_ptr;
  // 1. The argument string, cut before it is escaped (an escape is four bytes for one).
  std::string arguments(request.arguments.substr(0, 999));
  EscapeArgumentText(arguments, true,
                     request.source == ArgumentSource::kForeign ? Escaping::kForeign : Escaping::kScriptText);
  if (request.result) request.result->clear();
  // 2. Nothing to run.
  if (request.script.empty()) return kLockDefault;
  // 3. Line breaks at the end.
  std::string_view script = request.script;
  while (!script.empty() && (script.back() == '\r' || script.back() == '\n')) script.remove_suffix(1);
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
  while (!ctx.arguments.empty() && (ctx.arguments.back() == '\r' || ctx.arguments.back() == '\n'))
    ctx.arguments.pop_back();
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
