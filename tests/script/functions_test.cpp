// The built-in functions for strings, tokens and numbers, run as scripts run them: each case is the
// value of "RETURN <call>" in a channel, so the quoting, the escapes and the argument kinds of the
// value layer take part. Strings are written the way a script writes them ("\x22" is a double quote).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/interpreter.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

struct Case {
  Case(std::string c, std::string r, std::vector<int> e = {}) : call(std::move(c)), result(std::move(r)), errors(std::move(e)) {}
  std::string call;
  std::string result;
  std::vector<int> errors;
};

class FunctionsTest : public ScriptTest {
 protected:
  // The RETURN value of a script; its errors land in ErrorCodes().
  std::string Run(const std::string& script) {
    host->Clear();
    std::string result;
    RunRequest r;
    r.window = channel;
    r.script = script;
    r.result = &result;
    RunScript(r);
    return result;
  }
  // Runs each call as the value of RETURN; a case that expects errors runs the call as a line of its
  // own instead, where a call nothing answers is reported (RETURN evaluates quietly).
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string result = Run(c.errors.empty() ? "RETURN " + c.call : c.call);
      EXPECT_EQ(ErrorCodes(), c.errors) << c.call << "\n" << host->AllShown();
      if (c.errors.empty()) {
        EXPECT_EQ(result, c.result) << c.call;
      }
    }
  }
};

TEST_F(FunctionsTest, Strings) {
  Check({
      {R"(FindStringPos("Hello World", "WORLD"))", "6"},
      {R"(FindStringPos("Hello", "x"))", "-1"},
      {R"(FindExStringPos("bobby bob", "BOB", 0))", "6"},
      {R"(FindExStringPos("bob0 x", "bob", 0))", "0"},
      {R"(FindExStringPos("bob,ann", "bob", 0))", "-1"},
      {R"(FindExStringPos("bob,ann", "bob", 1))", "0"},
      {R"(strcpy("abc"))", "abc"},
      {R"(vstrcpy("abcdef", 2))", "cdef"},
      {R"(vstrcpy("abc", 9))", ""},
      {R"(vstrcpy("abc", -4))", "abc"},
      {R"(strncpy("abcdef", 3))", "abc"},
      {R"(strncpy("ab", 9))", "ab"},
      {R"(strncpy("ab", -1))", ""},
      {R"(vstrncpy("abcdef", 2, 3))", "de"},
      {R"(vstrncpy("abcdef", 9, 4))", "ef"},
      {R"(vstrncpy("abc", 2, 7))", ""},
      {R"(strlen("a\x00b"))", "3"},
      {R"(len(""))", "0"},
      {R"(atoi("  42abc"))", "42"},
      {R"(atoi("-7"))", "-7"},
      {R"(atoi("x1"))", "0"},
      {R"(atoi("4294967297"))", "1"},
      {R"(strncat("ab", "cdef", 2))", "abcd"},
      {R"(strncat("ab", "cd", -3))", "ab"},
      {R"(strcmp("a", "b"))", "-1"},
      {R"(strcmp("b", "a"))", "1"},
      {R"(strcmp("a", "a"))", "0"},
      {R"(strcmp("a\xE9", "az"))", "1"},  // bytes compare unsigned
      {R"(stricmp("ABC", "abc"))", "0"},
      {R"(strncmp("abcX", "abcY", 3))", "0"},
      {R"(strncmp("abcX", "abcY", 4))", "-1"},
      {R"(strnicmp("ABcx", "abCy", 3))", "0"},
      {R"(STRNICMP("ABcx", "abCy", 4))", "-1"},
      {R"(strstr("hello world", "o w"))", "o world"},
      {R"(strstr("abc", "x"))", "(null)"},
      {R"(strrstr("abc", "bc"))", "bc"},
      {R"(strrstr("abc", "b"))", ""},
      {R"(strchr("a.b.c", 46))", ".b.c"},
      {R"(strrchr("a.b.c", 46))", ".c"},
      {R"(strchr("abc", 120))", "(null)"},
      {R"(strchr("abc", 0))", ""},
      {R"(strlwr("AbC"))", "abc"},
      {R"(lower("AbC"))", "abc"},
      {R"(strupr("ab\xE9"))", "AB\xE9"},
      {R"(upper("x1"))", "X1"},
      {R"(strrev("\x22a'b\\"))", "\\b'a\""},  // quote, apostrophe and backslash survive the round trip
      {R"(strstrip("\x02bold\x02 \x0304,05red\x03 \x1Fu\x1F", 0))", "bold red u"},
      {R"(strstrip("\x02b\x02 \x0304red", 1))", "b \x03" "04red"},
      {R"(strstrip("\x02b\x02 \x0304red", 16))", "\x02" "b\x02 red"},
      {R"(strrep("a.b.a", "a", "x", 1))", "x.b.x"},
      {R"(strrep("a.b.a", "A", "x", 1))", "a.b.a"},
      {R"(strrep("aaa", "", "x", 1))", "aaa"},
      {R"(strrep("say Hi there", "hi", "HELLO", 0))", "say HELLO there"},
      {R"(strrep("high hi", "hi", "X", 0))", "high X"},  // the word must end
      {R"(strrep("ahi hi", "hi", "X", 0))", "ahi hi"},   // and start s or follow a space
      {R"(replace("a-a", "a", "b", 1))", "b-b"},
      {R"(Replace("a-a", "a", "b", 1))", "b-b"},
      {R"(remove("a-b-c", "-"))", "abc"},
      {R"(remove("abc", ""))", "abc"},
      {R"(REMOVE("abc", "b"))", "ac"},
  });
}

TEST_F(FunctionsTest, ReplaceFollowsTheHiliteSpaceSetting) {
  host->hilite_space = false;
  Check({
      {R"(strrep("high hi", "hi", "X", 0))", "Xgh hi"},
      {R"(strrep("ahi hi", "hi", "X", 0))", "ahi hi"},
  });
}

TEST_F(FunctionsTest, Formats) {
  Check({
      {R"(sprintf("%s has %d", "bob", 5))", "bob has 5"},
      {R"(sprintf("%05.1f|%-4d|%4s|", 3, 7, "ab"))", "003.0|7   |  ab|"},
      {R"(sprintf("%x %X %#x %o %#o %u", 255, 255, 255, 8, 8, -1))", "ff FF 0xff 10 010 4294967295"},
      {R"(sprintf("%+d % d %.3d %i", 5, 5, 7, -2147483648))", "+5  5 007 -2147483648"},
      {R"(sprintf("%c%c", 65, 322))", "AB"},
      {R"(sprintf("%.2s", "abcdef"))", "ab"},
      {R"(sprintf("%e|%g|%g|%.3g", 12345, 100000, 1000000, 2))", "1.234500e+04|100000|1e+06|2"},
      {R"(sprintf("%.3f %G", "2.5", "-0.00001"))", "2.500 -1E-05"},  // numbers as text
      {R"(sprintf("%ld %I64d %hu", 1, 2, 3))", "1 2 3"},
      // A value that is missing or of the wrong kind prints nothing; "%n", "%p", "*" and unknown
      // conversions are text and take no value.
      {R"(sprintf("%d,%d,%d", 1))", "1,,"},
      {R"(sprintf("[%s][%d][%f]", 5, "x", "y"))", "[][][]"},
      {R"(sprintf("%n%p%q%*d%%%", 1))", "%n%p%q%*d%%"},
      {R"(sprintf("100%"))", "100%"},
      {R"(SPRINTF("%d", 1))", "1"},
      {R"(sscanf("age: 42 years", "age: %d"))", "42"},
      {R"(sscanf("x=0x1F", "x=%i"))", "31"},
      {R"(sscanf("x=0x1F", "x=%x"))", "31"},
      {R"(sscanf("abc 12", "%s %d"))", "12"},
      {R"(sscanf("12 34", "%*d %d"))", "34"},
      {R"(sscanf("%n 5", "%n %d"))", "5"},
      {R"(sscanf("123456", "%3d"))", "123"},
      {R"(sscanf("[ab]7", "[%[a-z]]%d"))", "0"},  // "a-z" is three bytes of the set here
      {R"(sscanf("[ab]7", "[%[ab]]%d"))", "7"},
      {R"(sscanf("no", "%d"))", "0"},
      {R"(sscanf("5", ""))", "0"},
      {R"(SScanF("-9", "%d"))", "-9"},
  });
}

TEST_F(FunctionsTest, FormatsAreBounded) {
  // Fields stop at 1000 bytes and results at the 5009 bytes a value holds.
  EXPECT_EQ(Run(R"(RETURN sprintf("%99999d", 1))").size(), 1000u);
  EXPECT_EQ(Run(R"(RETURN sprintf("%.99999f", 1))").size(), 1002u);
  const std::string six = Run(R"(RETURN sprintf("%1000d%1000d%1000d%1000d%1000d%1000d", 1, 2, 3, 4, 5, 6))");
  EXPECT_EQ(six.size(), 5009u);
  EXPECT_TRUE(ErrorCodes().empty());
}

TEST_F(FunctionsTest, PrintfShowsInTheActiveWindowAndFprintfNeedsAnOpenStream) {
  host->active = query;
  Run(R"(printf("%d items for %s", 3, "bob"))");
  ASSERT_EQ(host->shown().size(), 1u);
  EXPECT_EQ(host->shown()[0].window, query);
  EXPECT_EQ(host->shown()[0].text, "3 items for bob");
  EXPECT_EQ(host->shown()[0].colour, Colour::kText);
  // A procedure: kind 3, so the line is not said as text either.
  EXPECT_TRUE(host->executed().empty());

  // No stream is open: nothing is written, and the call answers as a procedure.
  for (const char* line : {R"(fprintf("12", "%d", 1))", R"(fprintf(12, "x"))", R"(FPrintF("1", "x"))"}) {
    Run(line);
    EXPECT_TRUE(host->shown().empty()) << line << host->AllShown();
    EXPECT_TRUE(host->executed().empty()) << line;
  }
  Run(R"(fprintf("12"))");
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{7, 8}));
}

TEST_F(FunctionsTest, Tokens) {
  Check({
      {R"(gettok("a b c", 2, 32))", "b"},
      {R"(gettok("a b c", 2))", "b"},
      {R"(gettok("a,b,c", 3, 44))", "c"},
      {R"(gettok("a\x2Cb,c", 2, 44))", "b"},  // the escape is a comma by the time the tokens are taken
      {R"(gettok("  a  b", 1))", "a"},
      {R"(gettok("  a  b", 2))", "b"},
      {R"(gettok("a b c", 4))", ""},
      {R"(gettok("a b c", 0))", ""},
      {R"(gettok("a b\r\n", 2))", "b"},
      {R"(gettok("a b  c d", 43))", "b  c d"},
      {R"(gettok(" a b", 43, 0))", "b"},
      {R"(gettok("a", 43))", ""},
      {R"(gettok("a.b", 2, 302))", "b"},  // the low 8 bits
      {R"(numtok("a,b,,c", 44))", "3"},
      {R"(numtok(" a  b "))", "2"},
      {R"(numtok("", 32))", "0"},
      {R"(numtok(",,,", 44))", "0"},
      {R"(addtok("a b", "b", 32))", "a b"},
      {R"(addtok("a b", "c", 0))", "a b c"},
      {R"(addtok("a b ", "c"))", "a b c"},
      {R"(addtok("", "x"))", "x"},
      {R"(addtok("a,,b", "c", 44))", "a,b,c"},
      {R"(addtok("a b", "b", 32, 1))", "a b b"},
      {R"(addtok("a bob", "B*", 32, 0, 1))", "a bob"},
      {R"(addtok("a bob", "B*", 32))", "a bob B*"},
      {R"(deltok("a b c", 2))", "a c"},
      {R"(deltok("ab b c", 2))", "a c"},  // the token's text goes wherever it stands
      {R"(deltok("a b c", 1))", "b c"},
      {R"(deltok("a b", 5))", "a b"},
      {R"(findtok("a b a c a", "a", 0))", "3"},
      {R"(findtok("a b a c a", "a", 2))", "3"},
      {R"(findtok("a b", "z", 1))", "-1"},
      {R"(findtok("bob bill ann", "B*", 0, 32, 1))", "2"},
      {R"(findtok("bob bill ann", "B*", 0))", "0"},
      {R"(instok("a c", "b", 2))", "a b c"},
      {R"(instok("a b", "z", 9))", "a b z"},
      {R"(instok("a b", "z", 0))", "z a b"},
      {R"(instok("", "z", 1))", "z"},
      {R"(instok("a:b", "z", 2, 58))", "a:z:b"},
      {R"(istok("a b c", "b"))", "1"},
      {R"(istok("a b c", "B"))", "0"},
      {R"(istok("abc def", "A*", 32, 1))", "1"},
      {R"(matchtok("one two three", "O", 0))", "2"},
      {R"(matchtok("one two three", "T", 2))", "two"},
      {R"(matchtok("one two three", "T", 3))", "three"},
      {R"(matchtok("one two", "x", 1))", ""},
      {R"(matchtok("one two three", "t*e", 1, 32, 1))", "three"},
      {R"(wildtok("one two three", "t*", 0))", "2"},
      {R"(wildtok("one two three", "t*", 1))", "two"},
      {R"(puttok("a b c", "x", 2))", "a x c"},
      {R"(puttok("a b c", "x", 3))", "a b x"},
      {R"(puttok("a b c", "x", 5))", "a b c"},
      {R"(puttok("ab b c", "x", 2))", "a x c"},
      {R"(reptok("a b a", "a", "z", 2))", "a b z"},
      {R"(reptok("a b", "q", "z", 1))", "a b"},
      {R"(reptok("a b c", "b", "", 1))", "a c"},
      {R"(reptok("ann bob", "B*", "x", 1, 32, 1))", "ann x"},
      {R"(remtok("a b a c", "a", 2))", "a b c"},
      {R"(remtok("a b c", "a", 1))", "b c"},
      {R"(remtok("a b c", "a", 0))", "a b c"},
  });
}

TEST_F(FunctionsTest, Numbers) {
  Check({
      {"abs(-5)", "5"},
      {"abs(-2147483648)", "-2147483648"},
      {R"(asc("A"))", "65"},
      {R"(asc("\xE9"))", "-23"},
      {R"(asc(""))", "0"},
      {R"(int("42.9"))", "42"},
      {"chr(65)", "A"},
      {"chr(321)", "A"},
      {"strlen(chr(0))", "1"},
      {"sin(0)", "0.000000"},
      {"cos(0)", "1.000000"},
      {"atan(1)", "0.785398"},
      {"fact(5)", "120"},
      {"fact(0)", "1"},
      {"fact(13)", "1932053504"},  // modulo 2^32
      {"fact(34)", "0"},
      {"fact(2147483647)", "0"},
      {"fact(-3)", "1"},
      {"sqr(16)", "4.000000"},
      {"pow(2, 10)", "1024"},
      {"pow(2, 31)", "-2147483648"},
      {"pow(2, 32)", "0"},
      {"pow(3, -1)", "0"},
      {"pow(-1, -3)", "-1"},
      {"pow(0, 0)", "1"},
      {"log(100)", "2.000000"},
      {"ln(1)", "0.000000"},
      {"_log(8, 2)", "3.000000"},
      {R"(round("3.14159", 2))", "3.14"},
      {R"(round("42", 2))", "42"},
      {R"(round("1.5", 0))", "1"},
      {R"(round("1.5", 9))", "1.5"},
      {R"(count("aaa", "aa"))", "2"},
      {R"(count("abc", ""))", "0"},
      {R"(calc("2+3*4"))", "20"},
      {R"(calc("\x22abc\x22 +1"))", "bc"},
      {"calc(\"strlen(\\x22abc\\x22)\")", "0"},  // a value, not a call: the text is read as a number
      {R"(left("abcdef", 2))", "ab"},
      {R"(left("ab", -1))", ""},
      {R"(mid("abcdef", 2, 0))", "cdef"},
      {R"(mid("abcdef", 1, 2))", "bc"},
      {R"(mid("abc", 9, 1))", ""},
      {R"(mid("abc", -5, 1))", "a"},
      {R"(mid("abc", 1, -1))", ""},
      {R"(right("abcdef", 2))", "ef"},
      {R"(right("ab", 9))", "ab"},
      {R"(right("ab", -2))", ""},
      {R"(str("ab", 3))", "ababab"},
      {R"(str("x", -1))", ""},
      {R"(pos("a-b-c", "-", 2))", "4"},
      {R"(pos("abc", "x", 1))", "0"},
      {R"(pos("aaa", "aa", 2))", "0"},
      {R"(pos("abc", "", 1))", "0"},
      {R"(pos("abc", "a", 0))", "0"},
  });
}

TEST_F(FunctionsTest, HugeCountsStopAtTheValueLimit) {
  EXPECT_EQ(Run(R"(RETURN str("ab", 2147483647))").size(), 5009u);
  // (Two calls side by side cannot be one expression: the operands go through variables.)
  EXPECT_EQ(Run("string x = str(\"a\", 1000)\nstring y = str(\"b\", 1000)\nRETURN strrep(x, \"a\", y, 1)").size(), 5009u);
  EXPECT_EQ(Run("RETURN pow(3, 2147483647)"), "-1431655765");  // 3^(2^31-1) modulo 2^32, signed
  EXPECT_TRUE(ErrorCodes().empty());
}

TEST_F(FunctionsTest, WrongArgumentsReportTheirKindAndTheCallGoesOn) {
  Check({
      {R"(strlen(5))", "", {7, 8}},
      {R"(strcat("a"))", "", {7, 8}},
      {R"(strncpy("abc", "1"))", "", {6, 8}},
      {R"(gettok("a b", "1"))", "", {6, 8}},
      {R"(numtok("a", "x"))", "", {6, 8}},  // a separator given must be a number
      {R"(mid("abc", 1))", "", {6, 8}},
      {R"(abs("x"))", "", {6, 8}},
      {R"(sprintf(5))", "", {7, 8}},
      {R"(STRCPY("a"))", "", {8}},  // names are case-sensitive but for the few listed
      {R"(GETTOK("a", 1))", "", {8}},
      {R"(Strlen("a"))", "", {8}},
  });
  // The string function needs two strings; with one it reports 7 and the call goes on to the later
  // families (the file function of the same name) and the script's own functions.
  Run("remove(\"old.txt\")");
  ASSERT_FALSE(ErrorCodes().empty());
  EXPECT_EQ(ErrorCodes()[0], 7);
  EXPECT_EQ(Run("string strncpy(string a)\n{\nRETURN \"mine\"\n}\nRETURN strncpy(\"abc\")"), "mine");
  EXPECT_EQ(ErrorCodes(), std::vector<int>{6});
}

}  // namespace
}  // namespace vanta::script::test
