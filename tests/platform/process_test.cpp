// Starting programs: the caller never waits, the child gets no shell, no terminal and no descriptors
// of ours, a missing program is told apart, and the sound player's list can be stopped, replayed and
// edited while a sound plays.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sound_player.h"
#include "platform/threads.h"

namespace vanta::platform {
namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vanta-process-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    SetProgramDir(dir);  // the thread registry goes there
    ini::FlushCache();
  }
  void TearDown() override {
    SetSoundPlayerProgramForTests("");
    WaitForThreads(10000);
    std::filesystem::remove_all(dir);
    ini::FlushCache();
  }
  bool WaitForFile(const std::string& path, int ms = 10000) {
    for (int i = 0; i < ms / 10; ++i) {
      struct stat st{};
      if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // An executable script in the test folder.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }
  std::string dir;
};

TEST_F(ProcessTest, StartReturnsAtOnceAndTheChildGetsNothingOfOurs) {
  const std::string out = dir + "/out";
  // The child reports its standard input, the descriptors it holds and its session, then lives on.
  const std::string child = Script("child", "read line; echo \"read=$?\" > '" + out + ".tmp'; ls /proc/$$/fd >> '" +
                                                out + ".tmp'; cut -d' ' -f6 /proc/$$/stat >> '" + out + ".tmp'; mv '" + out +
                                                ".tmp' '" + out + "'; sleep 1");
  // A descriptor of ours that is not close-on-exec.
  const int ours = dup2(open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(ours, 57);
  const auto before = std::chrono::steady_clock::now();
  const StartResult r = StartProcess({child, "a; rm -rf /tmp/nothing"});
  close(ours);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
  ASSERT_EQ(r.status, StartStatus::kStarted);
  ASSERT_TRUE(WaitForFile(out));
  std::istringstream lines(Read(out));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "read=1");  // end of input at once: /dev/null, not the terminal
  std::vector<std::string> fds;
  while (std::getline(lines, line)) fds.push_back(line);
  ASSERT_FALSE(fds.empty());
  const std::string sid = fds.back();
  fds.pop_back();
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "57"), 0) << ::testing::PrintToString(fds);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "0"), 1) << ::testing::PrintToString(fds);
  EXPECT_NE(std::atoi(sid.c_str()), static_cast<int>(getsid(0)));
  // The waiter reaps the child once it ends.
  EXPECT_TRUE(WaitForThreads(10000));
}

TEST_F(ProcessTest, MissingAndRefusedProgramsAreToldApart) {
  std::ofstream(dir + "/plain") << "not a program";
  EXPECT_EQ(StartProcess({dir + "/no-such"}).status, StartStatus::kNotFound);
  EXPECT_EQ(StartProcess({"no-such-program-anywhere"}).status, StartStatus::kNotFound);
  EXPECT_EQ(StartProcess({dir + "/plain"}).status, StartStatus::kRefused);
  EXPECT_EQ(StartProcess({}).status, StartStatus::kNotFound);
  EXPECT_EQ(FindProgram(dir + "/plain"), "");
  EXPECT_EQ(FindProgram(dir), "");
  EXPECT_NE(FindProgram("sh"), "");
}

TEST_F(ProcessTest, TheSoundListStopsReplaysAndLosesEntries) {
  // A player that takes a while for every sound and notes each it was given.
  const std::string log = dir + "/played";
  SetSoundPlayerProgramForTests(Script("player", "echo \"$2\" >> '" + log + "'; sleep 20"));
  ASSERT_EQ(PlaySoundFile("/s/a.wav", false), SoundQueued::kQueued);
  ASSERT_EQ(PlaySoundFile("/s/b.wav", false), SoundQueued::kQueued);
  EXPECT_EQ(PlaySoundFile("/s/b.wav", true), SoundQueued::kAlreadyListed);
  ASSERT_TRUE(WaitForFile(log));
  // Stopping cuts the sound that plays off: the player thread ends well before 20 seconds.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(StopSounds());
  EXPECT_TRUE(WaitForThreads(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_FALSE(StopSounds());
  EXPECT_EQ(Read(log), "/s/a.wav\n");
  SoundListView v = SoundList();
  EXPECT_EQ(v.entries, (std::vector<std::string>{"/s/a.wav", "/s/b.wav"}));
  EXPECT_EQ(v.next, 1u);
  EXPECT_FALSE(v.playing);

  // Played again from the start; the entry playing may be removed and the list cleared meanwhile.
  EXPECT_TRUE(RestartSoundList());
  for (int i = 0; i < 1000 && Read(log) != "/s/a.wav\n/s/a.wav\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Read(log), "/s/a.wav\n/s/a.wav\n");
  EXPECT_TRUE(RemoveSound(0));
  EXPECT_FALSE(RemoveSound(1));
  EXPECT_EQ(SoundList().entries, std::vector<std::string>{"/s/b.wav"});
  EXPECT_EQ(SoundList().next, 0u);
  ClearSoundList();
  EXPECT_TRUE(StopSounds());
  EXPECT_TRUE(WaitForThreads(10000));
  EXPECT_EQ(Read(log), "/s/a.wav\n/s/a.wav\n");
  EXPECT_FALSE(RestartSoundList());
}

TEST_F(ProcessTest, AFullListMakesRoomOnlyFromPlayedEntries) {
  SetSoundPlayerProgramForTests(Script("player", "sleep 20"));
  for (std::size_t i = 0; i < kSoundListCap; ++i)
    ASSERT_EQ(PlaySoundFile("/s/" + std::to_string(i), false), SoundQueued::kQueued) << i;
  // One entry plays, the others wait: the entry taken makes room for one more, then the list is full.
  for (int i = 0; i < 1000 && SoundList().next == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(PlaySoundFile("/s/x", false), SoundQueued::kQueued);
  EXPECT_EQ(PlaySoundFile("/s/y", false), SoundQueued::kListFull);
  EXPECT_EQ(SoundList().entries.size(), kSoundListCap);
  EXPECT_EQ(SoundList().entries.back(), "/s/x");
  ClearSoundList();
  StopSounds();
}

}  // namespace
}  // namespace vanta::platform
