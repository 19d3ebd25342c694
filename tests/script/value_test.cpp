// The value layer: integer expressions, quoted strings and escapes, call arguments, variable
// substitution and the evaluation of calls.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "script/context.h"
#include "script/value.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

struct IntCase {
  const char* text;
  int32_t value;
};

TEST(EvaluateInteger, LeftToRightWithoutPrecedence) {
  const IntCase cases[] = {
      {"2+3*4", 20},        {"10/0", 10},          {"-5", -5},           {"0x1F", 31},        {"0XfF", 255},
      {"7 = 9", 7},         {"1 + 2 = 3 + 4", 3},  {"", 0},              {"abc", 0},          {"5 x 3", 8},
      {"10 % 3", 1},        {"10 % 0", 10},        {"6 & 3", 2},         {"6 | 1", 7},        {"6 ^ 3", 5},
      {"~0", -1},           {"5 ~ 0", -1},         {"1 << 4", 16},       {"-16 >> 2", -4},    {"1 << 33", 2},
      {"1 > 2", 3},         {"0x", 0},             {"0xg", 0},           {"4294967295", -1},  {"4294967296", 0},
      {"9999999999999", static_cast<int32_t>(9999999999999ULL & 0xFFFFFFFFu)},
      {"2147483647 + 1", INT_MIN},
      // -1 reaches an operator only as a substituted value, written unsigned (a "-" would replace "/").
      {"2147483648 / 4294967295", INT_MIN},  // INT_MIN / -1 traps on x86 when computed in int32
      {"2147483648 % 4294967295", 0},
      {"2147483648 * 4294967295", INT_MIN},
      {"0 - 2147483648 - 1", INT_MAX},
      {"-1 << 31", INT_MIN},
      {"-1 >> 40", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(EvaluateInteger(c.text), c.value) << c.text;
}

TEST(EvaluateInteger, OffsetVariantIgnoresALeadingNumber) {
  const IntCase cases[] = {{"+1", 1}, {" 5", 0}, {"+2*3", 6}, {"-1", -1}, {"", 0}, {"3 + 4", 0}};
  for (const auto& c : cases) EXPECT_EQ(EvaluateOffset(c.text), c.value) << c.text;
}

struct ValueCase {
  std::string text;
  bool requote;
  int kind;
  std::string out;
};

TEST(EvaluateValue, IntegersStringsOffsetsAndEscapes) {
  const ValueCase cases[] = {
      {"2+3", false, kInteger, "5"},
      {"  -7", false, kInteger, "-7"},
      {"4294967295", false, kInteger, "-1"},
      {"\"hello\" +2", false, kString, "llo"},
      {"\"hello\" +2", true, kString, "\"llo\""},
      {"\"hello\" +5", false, kString, ""},
      {"\"hello\" +99", false, kString, ""},
      {"\"hello\" -3", false, kString, "hello"},  // a negative offset counts as 0
      {"\"hello\" 3", false, kString, "hello"},   // a number without an operator is ignored
      {"\"a\\x41b\"", false, kString, "aAb"},
      {"\"a\"b\"", false, kString, "a\"b"},       // quotes between the first and last belong to the string
      {"\"\\n\\T\\\\\\q\"", false, kString, "\n\t\\\\q"},
      {"\"\\x4\"", false, kString, "\\x4"},
      {"\"\\x00z\"", false, kString, std::string("\0z", 2)},
      {"\"\"", true, kString, "\"\""},
      {"\"open", false, kNoValueKind, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(EvaluateValue(out, c.text, c.requote), c.kind) << c.text;
    if (c.kind != kNoValueKind) {
      EXPECT_EQ(out, c.out) << c.text;
    }
  }
}

TEST(EvaluateValue, OffsetCountsTheBytesAsWritten) {
  // The offset applies to the text as written, before its escapes are decoded.
  std::string out;
  EXPECT_EQ(EvaluateValue(out, "\"\\x41bc\" +1", false), kString);
  EXPECT_EQ(out, "x41bc");
}

struct EscapeCase {
  std::string text;
  bool keep_breaks;
  Escaping mode;
  std::string out;
};

TEST(EscapeArgumentText, ScriptTextAndForeignText) {
  const auto S = Escaping::kScriptText;
  const auto F = Escaping::kForeign;
  const EscapeCase cases[] = {
      {"plain text", false, S, "plain text"},
      {"it's", false, S, "it\\x27s"},
      {"a\\b", false, S, "a\\x5Cb"},
      {"\"quoted\" and \"more\"", false, S, "\"quoted\\x22 and \\x22more\""},
      {"line\r\nnext", true, S, "line\r\nnext"},
      {"line\r\nnext", false, S, "line\\x0D\\x0Anext"},
      {"tab\there", true, S, "tab\\x09here"},
      {"50% of $x (y)", false, S, "50% of $x (y)"},
      {"already \\x41 it's", false, S, "already \\x41 it's"},  // the shortcut for texts of our own
      // Text from someone else is always escaped: no shortcut, and every character that could start a
      // call, a reference, an identifier or end a string.
      {"already \\x41 it's", false, F, "already \\x5Cx41 it\\x27s"},
      {"\"%DeleteFile(x)%\"", false, F, "\\x22\\x25DeleteFile\\x28x\\x29\\x25\\x22"},
      {"$mynick", false, F, "\\x24mynick"},
      {":n!u@h PRIVMSG #c :hi\r\n", true, F, ":n!u@h PRIVMSG #c :hi\r\n"},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    EscapeArgumentText(t, c.keep_breaks, c.mode);
    EXPECT_EQ(t, c.out) << c.text;
  }
}

TEST(EscapeArgumentText, EscapedTextDecodesBackToTheOriginal) {
  const std::string originals[] = {"a \"b\" 'c' \\d %e% $f (g)", std::string("nul\0byte\x01", 10), "x\\x41y"};
  for (const auto& original : originals) {
    std::string quoted = "\"";
    AppendEscapedValue(quoted, original);
    quoted += "\"";
    std::string back;
    ASSERT_EQ(EvaluateValue(back, quoted, false), kString);
    EXPECT_EQ(back, original);
  }
}

struct ArgCase {
  const char* call;
  int n;
  bool present;
  const char* out;
};

TEST(GetArgument, SplitsAtCommasOutsideQuotes) {
  const ArgCase cases[] = {
      {"f(1,2,3)", 2, true, "2"},
      {"f(1,2,3)", 3, true, "3"},
      {"f(1,2,3)", 4, false, ""},
      {"f(\"a,b\", c)", 1, true, "\"a,b\""},
      {"f(\"a,b\", c)", 2, true, " c"},
      {"f(\"x)\",y)", 2, true, "y"},
      {"f(a,,b)", 2, false, ""},
      {"f()", 1, false, ""},
      {"f(a(b),c)", 1, true, "a(b"},  // parentheses are not counted
      {"no call", 1, false, ""},
      {"f(open", 1, true, "open"},
      {"f(1,2)", 0, false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(GetArgument(out, c.call, c.n), c.present) << c.call << " " << c.n;
    EXPECT_EQ(out, c.out) << c.call << " " << c.n;
  }
}

class SubstituteTest : public ScriptTest {};

Variable Int(const char* name, int32_t v) {
  Variable x;
  x.name = name;
  x.number = v;
  return x;
}
Variable Str(const char* name, std::string v) {
  Variable x;
  x.name = name;
  SetText(x, v);
  return x;
}

struct SubstCase {
  std::string line;
  std::string out;
};

TEST_F(SubstituteTest, BareNamesReferencesAndCommandLines) {
  auto ctx = MakeContext();
  ctx->locals = {Int("x", 5), Int("neg", -1), Str("s", "a \"q\" 50%"), Int("a_1", 7)};
  host->Statics(server)->Declare(Int("st", 9));
  const SubstCase cases[] = {
      {"x + 1", "5 + 1"},
      {"neg", "4294967295"},  // integers are written unsigned
      {"y = x2 + ax + x", "y = x2 + ax + 5"},  // whole words only
      {"x_1 $x", "5_1 $5"},   // "_" and "$" are not part of the boundary test
      {"\"x\" x", "\"x\" 5"},  // not inside quotes
      {"s", "\"a \\x22q\\x22 50\\x25\""},
      {"st*x", "9*5"},
      {"%x%=1", "5=1"},  // "%" guards a bare name; the reference pass replaces the pair
      {"y = %x%", "y = 5"},
      {"%s%", "\"a \\x22q\\x22 50\\x25\""},
      {"/say %x% and %s%", "/say 5 and a \\x22q\\x22 50\\x25"},
      {"/say x s", "/say x s"},  // command lines take only %name%
      {"/say 50% of %x%", "/say 50% of 5"},
      {"/say \"%x%\" %x%", "/say \"%x%\" 5"},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_TRUE(SubstituteVariables(*ctx, line)) << c.line;
    EXPECT_EQ(line, c.out) << c.line;
  }
  std::string unknown = "/say %nothere%";
  EXPECT_FALSE(SubstituteVariables(*ctx, unknown));
}

TEST_F(SubstituteTest, ParametersOfTheRunningFunction) {
  auto ctx = MakeContext();
  ScriptFunction fn;
  fn.name = "f";
  ScriptFunction::Parameter p;
  p.name = "p";
  p.number = 3;
  fn.parameters.push_back(p);
  ctx->functions.push_back(fn);
  std::string line = "p + 1";
  EXPECT_TRUE(SubstituteVariables(*ctx, line));
  EXPECT_EQ(line, "p + 1");  // not inside the function
  ctx->call_depth = 1;
  ctx->call_stack[1] = 0;
  EXPECT_TRUE(SubstituteVariables(*ctx, line));
  EXPECT_EQ(line, "3 + 1");
}

TEST_F(SubstituteTest, HandlesReadTheVariableAndNothingElse) {
  auto ctx = MakeContext();
  ctx->locals = {Str("s", "value"), Int("n", 42)};
  std::string line = "f(&s, ^n)";
  ASSERT_TRUE(SubstituteVariables(*ctx, line));
  const std::size_t comma = line.find(',');
  const std::string handle = line.substr(2, comma - 2);
  EXPECT_NE(handle, "s");
  std::string out;
  ASSERT_EQ(EvaluateValue(out, "\"&&" + handle + "\"", false, ctx.get()), kString);
  EXPECT_EQ(out, "value");
  const std::string ref = line.substr(comma + 2, line.size() - comma - 3);
  ASSERT_EQ(EvaluateValue(out, ref, false, ctx.get()), kString);
  EXPECT_EQ(out, "42");
  // Numbers that are no handle of this run read as the empty string: no memory is ever read.
  for (const char* bogus : {"\"&&1\"", "\"&&4294967295\"", "\"&&700099\""}) {
    ASSERT_EQ(EvaluateValue(out, bogus, false, ctx.get()), kString);
    EXPECT_EQ(out, "") << bogus;
  }
}

class CallsTest : public ScriptTest {};

struct CallCase {
  const char* text;
  int kind;
  const char* out;
  std::vector<int> errors;
};

TEST_F(CallsTest, EvaluatesCallsInnermostFirst) {
  const CallCase cases[] = {
      {"1+ len(\"ab\")", kInteger, "3", {}},
      {"1+len(\"ab\")", kNoValueKind, "", {8}},  // the name is "1+len"
      {"strlen(5)", kNoValueKind, "", {7, 8}},
      {"strlen(\"abc\") * 2", kInteger, "6", {}},
      {"strcat(strcat(\"a\", \"b\"), \"c\")", kString, "\"abc\"", {}},
      {"strcat(\"it's\", \"\")", kString, "\"it\\x27s\"", {}},
      {"a(b(1), c(2))", kNoValueKind, "", {}},  // the first ")" stands before the last call's name
      {"no calls here", kNoValueKind, "", {}},
      {"nothing(1)", kNoValueKind, "", {8}},
  };
  for (const auto& c : cases) {
    host->Clear();
    auto ctx = MakeContext();
    std::string out;
    EXPECT_EQ(EvaluateCalls(*ctx, c.text, out, c.text, false), c.kind) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(ErrorCodes(), c.errors) << c.text << "\n" << host->AllShown();
  }
}

TEST_F(CallsTest, QuietSuppressesOnlyUnknownFunctions) {
  auto ctx = MakeContext();
  std::string out;
  EXPECT_EQ(EvaluateCalls(*ctx, "nothing(1)", out, "l", true), kNoValueKind);
  EXPECT_TRUE(ErrorCodes().empty());
  EXPECT_EQ(EvaluateCalls(*ctx, "strlen(5)", out, "l", true), kNoValueKind);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{7});
}

TEST_F(CallsTest, ErrorMessageNamesCodeLineAndReason) {
  auto ctx = MakeContext();
  std::string out;
  EvaluateCalls(*ctx, "nothing(1)", out, "x = nothing(1)", false);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Script error 8 in \"x = nothing(1)\": unknown function");
  EXPECT_EQ(host->shown()[0].window, channel);
}

TEST_F(CallsTest, AStringResultCannotBecomeACall) {
  // A value made of someone else's text goes back into the expression escaped, so its quotes and
  // parentheses never reach the evaluator as syntax.
  auto ctx = MakeContext();
  ctx->locals = {Str("s", "x\") + nothing(\"y")};
  std::string line = "strcat(s, \"\")";
  ASSERT_TRUE(SubstituteVariables(*ctx, line));
  std::string out;
  EXPECT_EQ(EvaluateCalls(*ctx, line, out, line, false), kString);
  EXPECT_TRUE(ErrorCodes().empty()) << host->AllShown();
  int32_t n = 0;
  std::string text;
  EXPECT_EQ(EvaluateExpression(*ctx, line, line, &n, &text), kString);
  EXPECT_EQ(text, "x\") + nothing(\"y");
}

}  // namespace
}  // namespace vanta::script::test
