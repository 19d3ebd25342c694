/*
 * Prepares script lines for running inside a ScriptContext. SubstituteVariables writes the values
 * of static variables, locals and the current user function's parameters in place of their bare
 * names, then resolves %name% references. EvaluateCalls then runs the function calls in the line,
 * from the last "(" outward, each result going back into the text. CallFunction tries built-in
 * functions before the script's own, and EvaluateExpression combines call evaluation with plain
 * value evaluation to give a number or a text. The context also keeps the line table, the table of
 * &name handles and the kill check.
 */
#include "script/context.h"

#include <algorithm>
#include <cstring>

#include "script/functions/family.h"
#include "script/state.h"
#include "text/trim.h"

namespace vanta::script {

namespace {

using text::kBlanks;
using text::SkipBlanks;
using text::TrimRight;

// Handles of &name start here, so they read as large numbers rather than small ones a script might
// compute by accident.
constexpr uint32_t kHandleBase = 700000;

bool Glued(unsigned char c) { return GluedToName(c); }

void AppendValue(std::string& out, const Variable& v, bool quoted) {
  if (!v.is_string) {
    AppendUnsigned(out, v.number);
    return;
  }
  if (quoted) out += '"';
  AppendEscapedValue(out, v.text);
  if (quoted) out += '"';
}

// Replaces the whole-word occurrences of `name` outside double quotes. `value` writes the value;
// `handle_of` gives the handle for &name and ^name (0: the form is not offered).
template <typename Value, typename HandleOf>
void ReplaceName(std::string& line, std::string& scratch, std::string_view name, Value&& value, HandleOf&& handle_of) {
  // Each match is tested on its own, and text between matches is copied through unchanged, so only
  // accepted matches change the line.
  const std::size_t len = name.size();
  std::size_t pos = line.find(name);
  if (pos == std::string::npos) return;
  scratch.clear();
  bool quoted = false;   // quote parity counted from the start of the line
  std::size_t scan = 0;  // parity is known up to here
  std::size_t copied = 0;
  bool any = false;
  while (pos != std::string::npos) {
    // The scan only moves forward and resumes where it stopped, so the quote parity is counted
    // once across all matches, not from the start of the line for each one.
    for (; scan < pos; ++scan)
      if (line[scan] == '"') quoted = !quoted;
    const bool before_ok = pos == 0 || !Glued(static_cast<unsigned char>(line[pos - 1]));
    const bool after_ok = pos + len >= line.size() || !Glued(static_cast<unsigned char>(line[pos + len]));
    if (quoted || !before_ok || !after_ok) {
      // A rejected match resumes one byte on, so a match that overlaps it is still tested.
      pos = line.find(name, pos + 1);
      continue;
    }
    const char prefix = pos > 0 ? line[pos - 1] : '\0';
    // The handle is asked for only when the name follows "&" or "^". With a handle, the prefix
    // byte is dropped: for handle 700003, "&count" becomes 700003 and "^count" becomes "&&700003"
    // in quotes. With 0, the prefix stays and the value follows it, so "&p" becomes "&5".
    const uint32_t handle = (prefix == '&' || prefix == '^') ? handle_of() : 0;
    if (handle != 0) {
      scratch.append(line, copied, pos - 1 - copied);
      if (prefix == '^') scratch += "\"&&";
      AppendUnsigned(scratch, static_cast<int32_t>(handle));
      if (prefix == '^') scratch += '"';
    } else {
      scratch.append(line, copied, pos - copied);
      value(scratch);
    }
    any = true;
    copied = scan = pos + len;  // a name holds no double quote
    pos = line.find(name, copied);
  }
  // When no match was accepted, the line is left as it is and scratch holds only a partial copy.
  if (!any) return;
  scratch.append(line, copied, std::string::npos);
  line.swap(scratch);
}

// The %name% pass. Returns false for a reference to an unknown name.
bool ReplaceReferences(ScriptContext& ctx, std::string& line, bool command) {
  if (line.find('%') == std::string::npos) return true;
  Variable found;
  for (;;) {
    bool replaced = false;
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char c = line[i];
      // An unclosed quote ends the scan of this round, so a "%" after it is never looked at.
      if (c == '"') {  // a quoted string is skipped whole
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string::npos) break;
        i = close;
        continue;
      }
      if (c != '%') continue;
      std::size_t k = i + 1;
      while (k < n && IsNameChar(line[k])) ++k;
      if (k >= n || line[k] != '%' || k == i + 1) {
        i = k - 1;  // not a pair: go on from where the name stopped (a "%" there may start one)
        continue;
      }
      const std::string_view name(line.data() + i + 1, k - i - 1);
      const Variable* v = nullptr;
      // Static variables come before locals, so a static hides a local of the same name.
      if (ctx.statics && ctx.statics->Find(name, &found)) v = &found;
      if (!v) v = ctx.FindLocal(name);
      if (!v) return false;
      std::string value;
      // A line that is not a command gets string values in double quotes. On a command line they
      // go in bare, as text.
      AppendValue(value, *v, !command);
      line.replace(i, k + 1 - i, value);
      replaced = true;
      // Each round makes one replacement and then rescans the changed line from its start. Text
      // that a value brings in is therefore scanned too. The loop ends when a full scan makes no
      // replacement.
      break;  // and the whole procedure starts again on the changed line
    }
    if (!replaced) return true;
    if (line.size() > kMaxCallText) line.resize(kMaxCallText);
  }
}

}  // namespace

// Without a host given, the shared host is used. The kill generation taken here is the one Killed
// compares against.
ScriptContext::ScriptContext(std::shared_ptr<Host> host) : host_(std::move(host)) {
  if (!host_) host_ = SharedHost();
  kill_generation = KillGeneration();
}

ScriptContext::~ScriptContext() = default;

// True once the kill generation differs from the one recorded when this context was made.
bool ScriptContext::Killed() const { return KillGeneration() != kill_generation; }

// Lines are offset and length pairs into text. Any run of CR and LF separates two lines, so empty
// lines never appear: "a\r\n\r\nb" gives {0,1} and {5,1}.
void ScriptContext::SplitLines() {
  lines.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= n) break;
    std::size_t end = i;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(ScriptLine{static_cast<uint32_t>(i), static_cast<uint32_t>(end - i)});
    i = end;
  }
}

// The first local with exactly this name (case counts), or null when there is none.
Variable* ScriptContext::FindLocal(std::string_view name) {
  for (auto& v : locals)
    if (v.name == name) return &v;
  return nullptr;
}

std::vector<ScriptFunction::Parameter>* ScriptContext::CurrentParameters() {
  // Depth 0 is the script's top level, outside any user function, so there are no parameters. A
  // stack entry that is not a valid function index also gives null.
  if (call_depth <= 0) return nullptr;
  const int index = call_stack[static_cast<std::size_t>(call_depth)];
  if (index < 0 || static_cast<std::size_t>(index) >= functions.size()) return nullptr;
  return &functions[static_cast<std::size_t>(index)].parameters;
}

// Each (kind, name) pair keeps one handle for the life of the context. The first pair asked for
// gets 700000, the next 700001, and asking again returns the same number.
uint32_t ScriptContext::HandleOf(std::string_view name, bool is_static) {
  for (std::size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i].is_static == is_static && handles_[i].name == name) return kHandleBase + static_cast<uint32_t>(i);
  handles_.push_back(Handle{is_static, std::string(name)});
  return kHandleBase + static_cast<uint32_t>(handles_.size() - 1);
}

bool ScriptContext::ReadReference(uint32_t handle, std::string& value) const {
  // Numbers below the base, or past the table, are not handles. The variable is looked up by name
  // each time, so false means it no longer exists.
  if (handle < kHandleBase || handle - kHandleBase >= handles_.size()) return false;
  const Handle& h = handles_[handle - kHandleBase];
  Variable copy;
  const Variable* v = nullptr;
  if (h.is_static) {
    if (statics && statics->Find(h.name, &copy)) v = &copy;
  } else {
    // The loop does not stop at the first match, so the last local with that name is used.
    for (const auto& l : locals)
      if (l.name == h.name) v = &l;
  }
  if (!v) return false;
  value.clear();
  // String values are read up to 4000 bytes. Numbers are written signed.
  if (v->is_string) value.assign(v->text, 0, 4000);
  else AppendSigned(value, v->number);
  return true;
}

void ReportScriptError(ScriptContext& ctx, int code, std::string_view line, std::string_view reason) {
  ctx.error_reported = true;
  Host& host = ctx.host();
  // Without a given reason, the error code selects the host's message text, and the report shows
  // the code, the line and that text.
  const std::string what = reason.empty() ? host.Message(218 + code) : std::string(reason);
  host.Show(ctx.window, host.Message(242, {code, line, what}), Colour::kError);
}

bool SubstituteVariables(ScriptContext& ctx, std::string& line) {
  // Lines starting with "/" or "\" are commands. On them only the %name% pass runs, and it puts
  // values in unquoted.
  const bool command = !line.empty() && (line[0] == '/' || line[0] == '\\');
  if (!command) {
    std::string scratch;
    // Statics are replaced before locals, then parameters. A name that a static replaced is gone
    // from the line before a local of the same name is looked for.
    if (ctx.statics && ctx.statics->Count() > 0) {
      for (const Variable& v : ctx.statics->Snapshot()) {
        if (line.find(v.name) == std::string::npos) continue;
        ReplaceName(line, scratch, v.name, [&](std::string& out) { AppendValue(out, v, true); },
                    [&] { return ctx.HandleOf(v.name, true); });
      }
    }
    for (std::size_t i = 0; i < ctx.locals.size(); ++i) {
      const Variable& v = ctx.locals[i];
      if (line.find(v.name) == std::string::npos) continue;
      // The local is read through ctx.locals[i] when the replacement runs, not through a copy
      // taken earlier.
      ReplaceName(line, scratch, v.name, [&](std::string& out) { AppendValue(out, ctx.locals[i], true); },
                  [&] { return ctx.HandleOf(ctx.locals[i].name, false); });
    }
    if (auto* params = ctx.CurrentParameters()) {
      for (const auto& p : *params) {
        if (p.name.empty() || line.find(p.name) == std::string::npos) continue;
        ReplaceName(
            line, scratch, p.name,
            [&](std::string& out) {
              if (!p.is_string) {
                AppendUnsigned(out, p.number);
                return;
              }
              out += '"';
              AppendEscapedValue(out, p.text);
              out += '"';
            },
            [] { return 0u; });
      }
    }
    if (line.size() > kMaxCallText) line.resize(kMaxCallText);
  }
  return ReplaceReferences(ctx, line, command);
}

namespace {

// The last "(" outside double quotes, npos when none.
std::size_t LastOpen(std::string_view s) {
  // The last "(" outside quotes opens the call that is evaluated next, so nested calls run
  // innermost first.
  std::size_t open = std::string_view::npos;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (s[i] == '(' && !quoted) open = i;
  }
  return open;
}

}  // namespace

int EvaluateCalls(ScriptContext& ctx, std::string_view text, std::string& out, std::string_view line, bool quiet) {
  text = SkipBlanks(text);
  out.clear();
  // A blank text repeats the kind of the last evaluation. A text with no "(" reports no value.
  if (text.empty()) return ctx.last_kind;
  std::size_t open = LastOpen(text);
  if (open == std::string_view::npos) return kNoValueKind;  // no call in the text

  std::string work(text.substr(0, kMaxCallText));
  std::string result;
  // When the text was cut at kMaxCallText, the "(" found may lie past the cut, so it is searched
  // for again in the cut text.
  if (open >= work.size()) open = LastOpen(work);
  bool substituted = false;
  while (open != std::string::npos) {
    std::size_t name = open;
    while (name > 0) {
      const unsigned char c = static_cast<unsigned char>(work[name - 1]);
      // The name runs back from "(" until a blank or control byte, a parenthesis, a comma or a
      // byte of 128 or above.
      if (c <= ' ' || c == '(' || c == ')' || c == ',' || c >= 128) break;
      --name;
    }
    std::size_t close = std::string::npos;
    bool quoted = false;
    // The search for ")" starts at the beginning of the work text, not at the "(". It finds the
    // first unquoted ")" in the whole text.
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (work[i] == '"') quoted = !quoted;
      else if (work[i] == ')' && !quoted) {
        close = i;
        break;
      }
    }
    // A call whose first closing parenthesis stands before its name cannot be made: nothing evaluated.
    if (close != std::string::npos && close < name) return kNoValueKind;
    // Without a ")", the call runs to the end of the text.
    const std::size_t end = close == std::string::npos ? work.size() : close + 1;
    const std::string call = work.substr(name, end - name);
    const int kind = CallFunction(ctx, call, result, line, quiet);
    if (kind == kNoValueKind || ctx.stop_requested) return kNoValueKind;
    ctx.last_kind = kind;
    substituted = true;
    std::string replacement;
    // Integers go back as they are, strings are escaped and put in quotes, and any other kind
    // leaves nothing. For "f(g(1)) + 2", if g gives 7 and then f gives 4, the work text goes from
    // "f(7) + 2" to "4 + 2".
    if (kind == kInteger) {
      replacement = result;
    } else if (kind == kString) {
      replacement += '"';
      AppendEscapedValue(replacement, result);
      replacement += '"';
    }
    work.replace(name, end - name, replacement);
    work.resize(TrimRight(work, kBlanks).size());
    if (work.size() > kMaxCallText) work.resize(kMaxCallText);
    open = LastOpen(work);
  }
  if (!substituted) return kNoValueKind;
  // When the last call gave an integer, what is left of the work text ("4 + 2" above) is evaluated
  // as a value. Otherwise the text is kept as it is.
  if (ctx.last_kind == kInteger) EvaluateValue(out, work, false, &ctx);
  else out = std::move(work);
  EscapeArgumentText(out, false);
  return ctx.last_kind;
}

int CallFunction(ScriptContext& ctx, std::string_view call, std::string& result, std::string_view line, bool quiet) {
  // Argument buffers from an earlier call are cleared first, so a function never reads stale
  // arguments.
  for (auto& t : ctx.argument_texts) t.clear();
  for (auto& v : ctx.argument_values) v.clear();
  result.clear();
  std::string_view name = call.substr(0, std::min(call.find('('), call.size()));
  if (!name.empty()) {
    FunctionCall fc(ctx, call, line);
    // Each matching built-in is tried in turn, and the first one that gives a value wins. A
    // candidate that gives no value has its partial result thrown away.
    for (const FunctionEntry* entry : FindFunctions(name)) {
      if (!Answers(*entry, name)) continue;
      const int kind = entry->impl(fc, result);
      if (kind != kNoValueKind) {
        if (result.size() > kMaxCallText) result.resize(kMaxCallText);
        return kind;
      }
      result.clear();
    }
  }
  // Built-ins are looked up with the name as written. Script functions are matched only after
  // trailing blanks are trimmed, and only when a runner for them is set.
  name = TrimRight(name, kBlanks);
  if (ctx.run_user_function) {
    for (const ScriptFunction& fn : ctx.functions)
      if (fn.name == name) return ctx.run_user_function(ctx, fn.index, call, result);
  }
  if (!quiet) ReportScriptError(ctx, kErrUnknownFunction, line);
  return kNoValueKind;
}

int EvaluateExpression(ScriptContext& ctx, std::string_view text, std::string_view line, int32_t* number,
                       std::string* text_out) {
  std::string buf;
  // Calls are evaluated quietly, so an unknown function here reports no error.
  int kind = EvaluateCalls(ctx, text, buf, line, true);
  if (ctx.stop_requested) return kNoValueKind;
  // When nothing was called, the whole text is evaluated as a value. A string result comes back in
  // quotes, and the quotes are removed.
  if (kind == kNoValueKind || kind == kNotEvaluated) {
    kind = EvaluateValue(buf, text, true, &ctx);
    if (kind == kInteger) {
      *number = EvaluateInteger(buf);
    } else if (kind == kString) {
      text_out->assign(buf, 1, buf.size() - 2);
    }
    return kind;
  }
  if (kind == kInteger) {
    *number = EvaluateInteger(buf);
  } else if (kind == kString) {
    std::string decoded;
    // A quoted result that evaluates as a string is stored decoded. Any other result is stored as
    // returned.
    if (!buf.empty() && buf[0] == '"' && EvaluateValue(decoded, buf, false, &ctx) == kString) *text_out = decoded;
    else *text_out = buf;
  }
  return kind;
}

}  // namespace vanta::script
