// Protected script files: the header as laid out, the methods, the password prompt, a script that runs
// with the right password and does nothing with a wrong one, damaged files, and the commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/ini_store.h"
#include "core/display_port.h"
#include "platform/ui_loop.h"
#include "script/files.h"
#include "script/interpreter.h"
#include "script/protect.h"
#include "script_fixture.h"

namespace vanta::script::test {
namespace {

// Each line ends in CRLF, and the tests compare deciphered output with these bytes exactly, so the
// line endings must survive protection.
const std::string kText = "/say secret words\r\n/say second line\r\n";

// Adds helpers to ScriptTest for making protected bytes and for writing and reading files under
// the test home's SCRIPTS folder.
class ProtectTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    InstallProtectedScripts();
    // Put writes into SCRIPTS, and an ofstream does not create folders, so the folder is made
    // here; a failing mkdir is not checked.
    mkdir((home->path() + "/SCRIPTS").c_str(), 0755);
  }
  void TearDown() override {
    // The decipher is set to null before the base teardown, so none outlives this fixture's tests.
    SetScriptDecipher(nullptr);
    ScriptTest::TearDown();
  }
  // The key is always "the key". A failed ProtectText fails the test with its error text but still
  // returns whatever was written to out, so the caller carries on.
  std::string Protect(const std::string& text, const std::string& password, int method, const std::string& author = "Me") {
    std::string out, error;
    EXPECT_TRUE(ProtectText(text, author, "the key", password, method, &out, &error)) << error;
    return out;
  }
  // Binary mode keeps the CRLFs and the header's zero bytes unchanged; an existing file is
  // truncated.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(home->path() + "/SCRIPTS/" + name, std::ios::binary) << bytes;
  }
  // Returns the raw bytes, or an empty string when the file cannot be read.
  std::string Get(const std::string& name) {
    std::ifstream in(home->path() + "/SCRIPTS/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(ProtectTest, TheHeaderIsLaidOutAsTheFormSays) {
  const std::string file = Protect(kText, "pw", 2, "An Author");
  // The enciphered body follows the fixed header, so a whole file is longer than
  // kProtectedHeaderSize.
  ASSERT_GT(file.size(), kProtectedHeaderSize);
  // The magic is ten bytes, its terminating zero included.
  EXPECT_EQ(file.substr(0, 10), std::string("VRCSCRIPT\0", 10));
  EXPECT_EQ(file[10], 2);
  // Method 2 keeps key and password scrambled in the header (documented: obfuscation only).
  EXPECT_EQ(config::Unscramble(file.substr(11, 100).c_str()), "the key");
  // The password field spans offsets 111 to 210.
  EXPECT_EQ(config::Unscramble(file.substr(111, 100).c_str()), "pw");
  // The author field spans offsets 211 to 260, fifty bytes.
  EXPECT_EQ(std::string(file.substr(211, 50).c_str()), "An Author");
  // Byte 261 is 1 here because a password was given.
  EXPECT_EQ(file[261], 1);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  // The summary depends on that flag: with a password it reads "view/exec", and without one (next
  // line) only "view".
  EXPECT_EQ(ProtectedSummary(file), "<view/exec encrypted script>\r\nAuthor : An Author");
  EXPECT_EQ(ProtectedSummary(Protect(kText, "", 2, "X")), "<view encrypted script>\r\nAuthor : X");
  // Method 3 keeps digests only.
  const std::string three = Protect(kText, "pw", 3);
  EXPECT_EQ(three[10], 3);
  // Reads the digest stored in the key field, up to its first zero byte.
  const std::string digest = three.substr(11, 100).c_str();
  EXPECT_FALSE(digest.empty());
  EXPECT_EQ(digest.find_first_not_of("0123456789"), std::string::npos) << digest;
  EXPECT_NE(config::Unscramble(digest), "the key");
  // Text without the magic has no summary.
  EXPECT_EQ(ProtectedSummary(kText), "");
}

TEST_F(ProtectTest, AScriptRunsWithTheRightPasswordAndIsEmptyOtherwise) {
  struct Case {
    const char* what;
    int method;
    const char* password;  // "" none
    std::vector<std::optional<std::string>> answers;
    bool readable;
    int prompts;
  } cases[] = {
      {"method 2, no password", 2, "", {}, true, 0},
      {"method 2, the right password", 2, "pw", {"pw"}, true, 1},
      {"method 2, a wrong password", 2, "pw", {"pW"}, false, 1},
      {"method 2, cancelled", 2, "pw", {std::nullopt}, false, 1},
      {"method 3, the right password", 3, "longpasswd", {"longpasswd"}, true, 1},
      {"method 3, a wrong password", 3, "longpasswd", {"longpass"}, false, 1},
      // The prompt takes at most 10 characters: more typed is cut there.
      {"method 3, an answer cut to 10", 3, "longpasswd", {"longpasswdXYZ"}, true, 1},
  };
  host->on_ui_thread = true;  // a typed command asks at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Protect(kText, c.password, c.method);
    // FindScript for "/hi" of kAliasScript reads this file, as the prompt naming "Ahi.txt" shows;
    // each case overwrites it.
    Put("Ahi.txt", file);
    // A nullopt answer stands for a cancelled prompt.
    host->password_answers.assign(c.answers.begin(), c.answers.end());
    host->password_prompts.clear();
    // "stale" shows that FindScript overwrites the text, with "" when the script cannot be read.
    std::string text = "stale";
    // The return is the file's size in bytes, protected header included, not the length of the
    // deciphered text, and it is the same whether or not deciphering succeeds.
    EXPECT_EQ(FindScript(&text, "/hi", kAliasScript), static_cast<long long>(file.size()));
    EXPECT_EQ(text, c.readable ? kText : "");
    // ASSERT, so that password_prompts[0] below is never read from an empty vector.
    ASSERT_EQ(static_cast<int>(host->password_prompts.size()), c.prompts);
    if (c.prompts) {
      // The prompt's title and message are joined by "|".
      EXPECT_EQ(host->password_prompts[0], "Deprotect|\"Ahi.txt\": This script is protected. Password:");
    }
    // A right password is kept for the run (in memory): the file is read again without a prompt.
    host->password_prompts.clear();
    EXPECT_EQ(FindScript(&text, "/hi", kAliasScript), static_cast<long long>(file.size()));
    EXPECT_EQ(text, c.readable ? kText : "");
    // A readable case reads again without a prompt. The no-password case never prompts. A wrong or
    // cancelled answer on this thread prompts once more.
    EXPECT_EQ(host->password_prompts.size(), c.readable || !c.prompts ? 0u : 1u);
  }
  // Run: the right password says the lines, a wrong one says nothing.
  for (const char* answer : {"nope", "pw"}) {
    // The file is rewritten for each answer so that the two runs start alike.
    Put("locked.txt", Protect(kText, "pw", 3));
    host->Clear();
    host->password_answers = {std::string(answer)};
    std::string script;
    // The return is ignored; after a wrong answer the script text is empty, so RunScript has
    // nothing to run.
    FindScript(&script, "locked", kPlainScript);
    RunRequest r;
    r.window = channel;
    r.script = script;
    RunScript(r);
    // kText holds two /say lines, so the right password types two commands.
    EXPECT_EQ(host->typed().size(), std::string(answer) == "pw" ? 2u : 0u) << answer;
  }
}

// A script needed away from the user-interface thread (an event on a connection thread) never asks
// there: it is skipped, said once, and its prompt is posted to the user-interface thread. What that
// prompt gets decides the next reads.
TEST_F(ProtectTest, APasswordNeededOnAnotherThreadIsAskedOnTheUserInterfaceThread) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;  // to the posted prompt
    bool readable_after;
    bool asks_again;  // the next read posts a prompt again
    const char* said;  // after the prompt ("" nothing)
  } cases[] = {
      {"the right password: kept for the run", "pw", true, false, ""},
      {"a wrong one: said, and asked again at the next use", "nope", false, true, "Wrong password"},
      {"cancelled: skipped for the rest of the run", std::nullopt, false, false, "No password was given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("Ahi.txt", Protect(kText, "pw", 2));
    host->Clear();
    // later holds the tasks posted to the user-interface thread; it is emptied for each case.
    host->later.clear();
    host->password_prompts.clear();
    std::string text = "stale";
    // on_ui_thread is not set before this loop, so these reads happen off the user-interface
    // thread; each of the three yields no text.
    for (int i = 0; i < 3; ++i) {
      FindScript(&text, "/hi", kAliasScript);
      EXPECT_EQ(text, "");
    }
    EXPECT_TRUE(host->password_prompts.empty()) << "never asked on this thread";
    // Three reads post only one prompt.
    ASSERT_EQ(host->later.size(), 1u) << "one prompt posted";
    const std::string shown = host->AllShown();
    const std::size_t said = shown.find("\"Ahi.txt\" waits for its password");
    EXPECT_NE(said, std::string::npos) << shown;
    // find and rfind agree only when the message occurs exactly once.
    EXPECT_EQ(said, shown.rfind("\"Ahi.txt\" waits for its password")) << "said once: " << shown;
    host->password_answers = {c.answer};
    auto prompt = std::move(host->later.front().second);
    host->later.clear();
    prompt();
    EXPECT_EQ(host->password_prompts, std::vector<std::string>{"Deprotect|\"Ahi.txt\": This script is protected. Password:"});
    // An empty said string means no message is expected.
    if (*c.said) {
      EXPECT_NE(host->AllShown().find(c.said), std::string::npos) << host->AllShown();
    }
    // After the prompt, a right answer makes the text readable, a wrong one posts a new prompt,
    // and a cancel posts nothing.
    FindScript(&text, "/hi", kAliasScript);
    EXPECT_EQ(text, c.readable_after ? kText : "");
    EXPECT_EQ(host->later.size(), c.asks_again ? 1u : 0u);
  }
  // Typed (the user-interface thread), a script left unanswered asks at once.
  host->on_ui_thread = true;
  // The last case above cancelled the prompt; a read from the user-interface thread still prompts,
  // and "pw" unlocks the script.
  host->password_answers = {std::string("pw")};
  std::string text;
  FindScript(&text, "/hi", kAliasScript);
  EXPECT_EQ(text, kText);
}

TEST_F(ProtectTest, DamagedFilesGiveNoText) {
  const std::string good = Protect(kText, "", 2);
  // The callback always answers "pw", so a nullopt result comes from the bytes and not from a
  // refused password.
  auto read = [](const std::string& file) { return DecipherProtected(file, [] { return std::optional<std::string>("pw"); }); };
  // The undamaged file deciphers, so each failure below is caused by its one change.
  ASSERT_EQ(read(good), kText);
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"a byte of the author", [&] { auto f = good; f[215] ^= 1; return f; }()},
      // Clearing the flag of a file with a password would skip the prompt: the header is authenticated.
      {"the password flag", [&] { auto f = Protect(kText, "pw", 2); f[261] = 0; return f; }()},
      {"the method", [&] { auto f = good; f[10] = 4; return f; }()},
      {"a byte of the body", [&] { auto f = good; f[kProtectedHeaderSize + 30] ^= 0x40; return f; }()},
      {"the tag", [&] { auto f = good; f.back() ^= 1; return f; }()},
      {"truncated body", good.substr(0, good.size() - 5)},
      {"truncated header", good.substr(0, 200)},
      {"the magic alone", std::string("VRCSCRIPT")},
      {"empty", std::string()},
  };
  // Each damaged file yields nullopt; none returns partial text.
  for (const Case& c : cases) EXPECT_EQ(read(c.file), std::nullopt) << c.what;
  std::string error, out;
  // cases[3] is the body with one flipped byte; UnprotectText names it damaged rather than
  // reporting a key or password mismatch.
  EXPECT_FALSE(UnprotectText(cases[3].file, "the key", "", &out, &error));
  EXPECT_EQ(error, "the protected file is damaged");
}

TEST_F(ProtectTest, UnprotectNeedsTheKeyAndThePassword) {
  struct Case {
    int method;
    const char* password;
    const char* key_given;
    const char* password_given;
    const char* error;  // "" success
  } cases[] = {
      {2, "", "the key", "", ""},
      {2, "", "other", "", "the key does not match"},
      {2, "pw", "the key", "pw", ""},
      {2, "pw", "the key", "px", "the password does not match"},
      {3, "pw", "the key", "pw", ""},
      {3, "pw", "the kez", "pw", "the key does not match"},
      {3, "pw", "the key", "", "the password does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " " + c.key_given + " " + c.password_given);
    std::string out, error;
    // Each case protects afresh with the case's method and password, always under "the key".
    const bool ok = UnprotectText(Protect(kText, c.password, c.method), c.key_given, c.password_given, &out, &error);
    EXPECT_EQ(ok, std::string(c.error).empty());
    EXPECT_EQ(error, c.error);
    if (ok) {
      EXPECT_EQ(out, kText);
    }
  }
  std::string out, error;
  // Text without the protected header is refused before any key check.
  EXPECT_FALSE(UnprotectText(kText, "k", "", &out, &error));
  EXPECT_EQ(error, "the script is not protected");
  EXPECT_FALSE(ProtectText(kText, "", "k", "", 3, &out, &error));
  EXPECT_EQ(error, "method 3 needs a password");
  // Input that is already protected is refused.
  EXPECT_FALSE(ProtectText(Protect(kText, "", 2), "", "k", "", 2, &out, &error));
  EXPECT_EQ(error, "the script is protected already");
  // An eleven-character password is refused; the prompt also cuts answers at ten characters.
  EXPECT_FALSE(ProtectText(kText, "", "k", "elevenchars", 2, &out, &error));
}

TEST_F(ProtectTest, TheCommandsProtectAndDeprotectAFileOfScripts) {
  Put("Ahi.txt", kText);
  // The command returns 1 (handled), and words after the method form the author, so "Some One"
  // keeps its space.
  EXPECT_EQ(ProtectCommand("/protect Ahi.txt k1 pw 3 Some One\r\n", -1, channel), 1);
  EXPECT_TRUE(IsProtected(Get("Ahi.txt")));
  EXPECT_EQ(ProtectedSummary(Get("Ahi.txt")), "<view/exec encrypted script>\r\nAuthor : Some One");
  // A wrong password still returns 1 but leaves the file protected, and the error is collected.
  EXPECT_EQ(DeprotectCommand("/deprotect Ahi.txt k1 wrong\r\n", -1, channel), 1);
  EXPECT_TRUE(IsProtected(Get("Ahi.txt")));
  EXPECT_EQ(DeprotectCommand("/deprotect Ahi.txt k1 pw\r\n", -1, channel), 1);
  EXPECT_EQ(Get("Ahi.txt"), kText);
  // "*" stands in the password position: protect and deprotect both accept it.
  EXPECT_EQ(ProtectCommand("/protect Ahi.txt k1 * 2 Me\r\n", -1, channel), 1);
  EXPECT_EQ(DeprotectCommand("/deprotect Ahi.txt k1 *\r\n", -1, channel), 1);
  EXPECT_EQ(Get("Ahi.txt"), kText);
  // Names that leave "SCRIPTS", missing words.
  EXPECT_EQ(ProtectCommand("/protect ../Ahi.txt k1 * 2\r\n", -1, channel), 1);
  // Missing words: the usage, and nothing for the server.
  EXPECT_EQ(ProtectCommand("/protect Ahi.txt k1 *\r\n", -1, channel), 1);
  EXPECT_EQ(DeprotectCommand("/deprotect Ahi.txt k1\r\n", -1, channel), 1);
  // Only the four failing commands add errors, in the order they ran.
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "Deprotect Ahi.txt: the password does not match");
  EXPECT_EQ(errors[1], "Protect ../Ahi.txt: not a script file name");
  EXPECT_EQ(errors[2], "Usage: /protect name key password method author");
  EXPECT_EQ(errors[3], "Usage: /deprotect name key password");
}

// The captureless lambda given to SetDisplayPort cannot reach a local vector, so it reaches it
// through this pointer while the test runs.
std::vector<std::string>* g_said = nullptr;

// A protected script that can never be read (cut short, a bad method byte, a flipped byte, a wrong key
// field) is said once in the server window, naming its file; a whole one says nothing.
TEST_F(ProtectTest, DamagedProtectedScriptsAreSaidOnce) {
  std::vector<std::string> said;
  g_said = &said;
  // Binding the loop to this thread lets RunOnce below run what was posted.
  platform::UiLoop::Get().BindToCurrentThread();
  core::SetDisplayPort([](int, std::string_view text, uint32_t) { g_said->emplace_back(text); });
  const std::string whole = Protect(kText, "", 2);
  const std::string asking = Protect(kText, "pw", 2);
  // Returns a copy with one byte replaced.
  auto with = [](std::string bytes, std::size_t at, char c) {
    bytes[at] = c;
    return bytes;
  };
  std::string wrong_key = whole;
  const std::string other_key = config::Scramble("another key");
  // The key field gets a readable scrambled key, padded to 100 bytes with zeros, that differs from
  // the key the body was made with.
  wrong_key.replace(11, 100, other_key + std::string(100 - other_key.size(), '\0'));
  const struct {
    const char* name;
    std::string bytes;
    const char* why;  // nullptr: nothing said
  } cases[] = {
      {"cut", whole.substr(0, 200), "is cut short (200 bytes"},
      {"cutbody", whole.substr(0, kProtectedHeaderSize + 20), "is cut short"},
      {"method", with(whole, 10, 7), "has the method byte 7 (only 2 and 3 exist)"},
      {"flipped", with(whole, whole.size() - 20, static_cast<char>(whole[whole.size() - 20] ^ 1)), "is damaged"},
      {"flippedask", with(asking, asking.size() - 20, static_cast<char>(asking[asking.size() - 20] ^ 1)), "is damaged"},
      {"keyfield", wrong_key, "is damaged"},
      {"garbledkey", with(whole, 11, '\x01'), "has a damaged key field"},
      {"whole", whole, nullptr},
  };
  for (const auto& c : cases) {
    Put(std::string("A") + c.name + ".txt", c.bytes);
    std::string text;
    // Two reads per file, so a message said once per read would show up twice.
    for (int i = 0; i < 2; ++i) FindScript(&text, std::string("/") + c.name, kAliasScript);
    if (c.why) EXPECT_TRUE(text.empty()) << c.name;
    // Runs the messages posted to the user-interface thread, so they reach said.
    platform::UiLoop::Get().RunOnce(0);
    std::vector<std::string> mine;
    // Keeps only the lines that name this case's file.
    for (const std::string& line : said)
      if (line.find("SCRIPTS/A" + std::string(c.name) + ".txt\": the protected script") != std::string::npos)
        mine.push_back(line);
    if (!c.why) {
      EXPECT_TRUE(mine.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(mine.size(), 1u) << c.name;
    EXPECT_NE(mine[0].find(c.why), std::string::npos) << mine[0];
  }
  // Undoes the display port, the loop binding and the global pointer so that later tests see none
  // of them.
  core::SetDisplayPort(nullptr);
  platform::UiLoop::Get().Reset();
  g_said = nullptr;
}

}  // namespace
}  // namespace vanta::script::test
