// Login outcomes and rights.
#include <gtest/gtest.h>

#include "app/profile_switch.h"
#include "app/profiles.h"
#include "config/config_fixture.h"
#include "config/ini_store.h"
#include "platform/ini.h"

namespace vanta::app {
namespace {

namespace ini = platform::ini;
using config::ListAdd;
using config::SeedFile;
using config::SetProfileName;
using config::WriteSecret;

// Each test starts from accounts that SeedFile writes under the name "ACCOUNTSINI".
class ProfilesTest : public test::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    SeedFile(kAccountsIni, "ACCOUNTSINI");
  }
  // Adds a section to the accounts list with Active "1" or "0" and writes its password through
  // WriteSecret; a failing ASSERT_TRUE here returns only from this helper.
  void AddProfile(const std::string& name, const std::string& password, bool active = true) {
    ASSERT_TRUE(ListAdd(kAccountsIni, name, {{"Active", active ? "1" : "0"}}));
    WriteSecret(kAccountsIni, name, "Password", password);
  }
};

// With the seeded Administrator password empty, Login returns "Administrator" without reading the
// queued answers; the unchanged queue size shows nothing was asked.
TEST_F(ProfilesTest, EmptyAdministratorPasswordNeverAsks) {
  fe->text_answers = {std::string("bob"), std::string("pw")};
  EXPECT_EQ(Login(*fe), "Administrator");
  EXPECT_EQ(fe->text_answers.size(), 2u);
}

// Each case lists the front end's answers in order (name, password, and so on), with std::nullopt
// as a cancel; expect is Login's result, std::nullopt when ForcePass makes a cancel refuse to
// start.
TEST_F(ProfilesTest, LoginOutcomes) {
  using Answers = std::deque<std::optional<std::string>>;
  struct Case {
    const char* what;
    Answers answers;
    bool force_pass;
    std::optional<std::string> expect;
  } cases[] = {
      {"right password", {"bob", "secret"}, false, "bob"},
      {"name in another case", {"BOB", "secret"}, false, "bob"},
      {"wrong then right", {"bob", "Secret", "bob", "secret"}, false, "bob"},
      {"wrong then cancel", {"bob", "nope", std::nullopt}, false, "Default"},
      {"cancel at the name", {std::nullopt}, false, "Default"},
      {"cancel with ForcePass", {std::nullopt}, true, std::nullopt},
      {"inactive profile, right password", {"sleepy", "zz", std::nullopt}, false, "Default"},
      {"unknown profile", {"nobody", "", std::nullopt}, false, "Default"},
      {"profile without password", {"open", ""}, false, "open"},
      {"administrator with its password", {"Administrator", "root"}, false, "Administrator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp here and TearDown at the end of each pass rebuild the fixture per case, so a LastLogin
    // or ForcePass written by one case cannot reach the next.
    SetUp();  // fresh accounts for every case
    WriteSecret(kAccountsIni, "Administrator", "Password", "root");
    AddProfile("bob", "secret");
    AddProfile("sleepy", "zz", false);
    AddProfile("open", "");
    if (c.force_pass) ini::WriteString(kAccountsIni, "Contents", "ForcePass", "1");
    fe->text_answers = c.answers;
    EXPECT_EQ(Login(*fe), c.expect);
    // LastLogin is checked only for real logins, not for the "Default" fallback.
    if (c.expect && *c.expect != "Default") {
      EXPECT_EQ(ini::ReadString(kAccountsIni, "Contents", "LastLogin"), *c.expect);
    }
    TearDown();
  }
  // Leaves the fixture set up again, because gtest still calls TearDown after the test body.
  SetUp();
}

// A plain FrontEnd cancels every question, so Login falls back to "Default" as on a cancel, and
// with ForcePass set it returns no profile.
TEST_F(ProfilesTest, HeadlessCannotAnswerAndFallsBackLikeCancel) {
  WriteSecret(kAccountsIni, "Administrator", "Password", "root");
  core::FrontEnd headless;  // the default answers: cancelled
  EXPECT_EQ(Login(headless), "Default");
  ini::WriteString(kAccountsIni, "Contents", "ForcePass", "1");
  EXPECT_EQ(Login(headless), std::nullopt);
}

TEST_F(ProfilesTest, RightsAndTheEditor) {
  AddProfile("carol", "");
  ini::WriteString(kAccountsIni, "carol", "i201", "1");
  ini::WriteString(kAccountsIni, "Administrator", "i205", "0");
  // Rights are checked first as Administrator, who passes even with i205 set to "0", and then as
  // carol.
  EXPECT_TRUE(HasRight(kRightSkins, false));  // Administrator has everything
  EXPECT_TRUE(ProfileAdd("dave"));
  EXPECT_EQ(ini::ReadString(kAccountsIni, "dave", "Active"), "1");

  SetProfileName("carol");
  EXPECT_TRUE(HasRight(kRightAliases, false));
  EXPECT_FALSE(HasRight(kRightSkins, false));
  EXPECT_FALSE(HasRight(kRightProfiles, true));
  EXPECT_FALSE(ProfileAdd("eve"));
  EXPECT_FALSE(ProfileSetForcePass(true));
  ProfileRecord own{"carol", "mine", {true, true}};
  EXPECT_TRUE(ProfileStore(own));
  EXPECT_EQ(ProfileLoad("carol")->password, "mine");
  ProfileRecord other{"dave", "hijack", {}};
  // Storing another profile's record as carol still succeeds, but dave's password stays empty.
  EXPECT_TRUE(ProfileStore(other));  // rights written, the password is not hers to change
  EXPECT_EQ(ProfileLoad("dave")->password, "");
  int error = 0;
  // An empty record fails, and the error code it reports is 11.
  EXPECT_FALSE(ProfileStore(ProfileRecord{}, &error));
  EXPECT_EQ(error, 11);

  SetProfileName("Administrator");
  // Administrator can be neither renamed nor deleted; deleting david needs a yes, and the first no
  // leaves it in place.
  EXPECT_FALSE(ProfileRename("Administrator", "Boss"));
  EXPECT_TRUE(ProfileRename("dave", "david"));
  EXPECT_TRUE(ProfileLoad("david"));
  EXPECT_FALSE(ProfileDelete(*fe, "Administrator"));
  fe->yes_no_answers = {false};
  EXPECT_FALSE(ProfileDelete(*fe, "david"));
  fe->yes_no_answers = {true};
  EXPECT_TRUE(ProfileDelete(*fe, "david"));
  EXPECT_FALSE(ProfileLoad("david"));
  EXPECT_TRUE(ProfileSetForcePass(true));
  EXPECT_EQ(ini::ReadString(kAccountsIni, "Contents", "ForcePass"), "1");
}

// "/switch": the profile stays fixed while the program runs; switching names the one the next login
// offers.
TEST_F(ProfilesTest, SwitchingNamesTheProfileTheNextLoginOffers) {
  AddProfile("bob", "secret");
  AddProfile("sleepy", "zz", false);
  SetProfileName("Administrator");
  struct Case {
    const char* name;
    bool ok;
    const char* last_login;  // afterwards
    const char* said;
  } cases[] = {
      {"nobody", false, "Administrator", "no profile named"},
      {"sleepy", false, "Administrator", "may not log in"},
      {"administrator", true, "Administrator", "running now"},
      {"BOB", true, "bob", "starts without a login"},
  };
  // Each switch is checked for its result, a phrase in its message and the LastLogin it leaves:
  // failures and "administrator" (the running profile in another case) keep "Administrator", while
  // "BOB" records "bob".
  for (const Case& c : cases) {
    const SwitchResult r = SwitchProfile(c.name);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_NE(r.message.find(c.said), std::string::npos) << c.name << ": " << r.message;
    EXPECT_EQ(ini::ReadString(kAccountsIni, "Contents", "LastLogin"), c.last_login) << c.name;
  }
  // With a password on Administrator the login asks, offering the profile switched to.
  WriteSecret(kAccountsIni, "Administrator", "Password", "admin");
  // Once Administrator has a password, the switch message no longer says the next start has no
  // login, and Login accepts bob's name and password.
  const SwitchResult r = SwitchProfile("bob");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message.find("without a login"), std::string::npos) << r.message;
  fe->text_answers = {std::string("bob"), std::string("secret")};
  EXPECT_EQ(Login(*fe), "bob");
}

}  // namespace
}  // namespace vanta::app
