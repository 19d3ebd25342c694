#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace vanta::platform {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vanta-file-io-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Abs(const std::string& rel) const { return root_ + "/" + rel; }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Abs(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  mode_t Mode(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(::stat(Abs(rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  }
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(root_), {})); }

  std::string root_;
};

// A key file stays readable by its owner only, even when the file it replaces was readable by all
// and the umask would allow more.
TEST_F(FileIoTest, GivenModeWinsOverTheOldFileAndTheUmask) {
  ASSERT_TRUE(ReplaceFile(Abs("key.pem"), "old"));
  ASSERT_EQ(::chmod(Abs("key.pem").c_str(), 0644), 0);
  const mode_t old_umask = ::umask(0);
  const bool ok = ReplaceFile(Abs("key.pem"), "secret", nullptr, 0600);
  ::umask(old_umask);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Read("key.pem"), "secret");
  EXPECT_EQ(Mode("key.pem"), 0600u);
  // Without a mode the file keeps the one it has.
  ASSERT_TRUE(ReplaceFile(Abs("key.pem"), "again"));
  EXPECT_EQ(Mode("key.pem"), 0600u);
  EXPECT_EQ(Entries(), 1u);  // no temporary file left behind
}

// A link at the name is replaced by a plain file: the place it points to is neither written nor
// given a temporary file, and a failed write leaves nothing behind.
TEST_F(FileIoTest, ReplacesALinkInsteadOfWritingThroughIt) {
  ASSERT_EQ(::mkdir(Abs("elsewhere").c_str(), 0700), 0);
  ASSERT_TRUE(ReplaceFile(Abs("elsewhere/target.ini"), "a"));
  ASSERT_EQ(::chmod(Abs("elsewhere/target.ini").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("elsewhere/target.ini", Abs("link.ini").c_str()), 0);
  ASSERT_TRUE(ReplaceFile(Abs("link.ini"), "b"));
  EXPECT_FALSE(fs::is_symlink(Abs("link.ini")));
  EXPECT_EQ(Read("link.ini"), "b");
  EXPECT_EQ(Mode("link.ini"), 0600u);  // the mode of what the link showed is kept
  EXPECT_EQ(Read("elsewhere/target.ini"), "a");
  EXPECT_EQ(std::distance(fs::directory_iterator(Abs("elsewhere")), {}), 1);
  EXPECT_FALSE(ReplaceFile(Abs("missing/x.ini"), "c"));
  EXPECT_EQ(Entries(), 2u);
}

// Only a whole regular file within the cap is read; a pipe nobody writes to, a folder, a missing
// file and a file over the cap give nothing, and none of them waits.
TEST_F(FileIoTest, ReadsOnlyARegularFileWithinItsCap) {
  ASSERT_TRUE(ReplaceFile(Abs("small"), "0123456789"));
  ASSERT_EQ(::mkfifo(Abs("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Abs("folder").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::size_t cap;
    std::optional<std::string> want;
  } cases[] = {
      {"small", 10, "0123456789"}, {"small", 9, std::nullopt}, {"pipe", 100, std::nullopt},
      {"folder", 100, std::nullopt}, {"missing", 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadRegularFile(Abs(c.name), c.cap), c.want) << c.name << " cap " << c.cap;
  struct stat st {};
  ASSERT_TRUE(ReadRegularFile(Abs("small"), 10, &st));
  EXPECT_EQ(st.st_size, 10);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(HiddenBeside, NamesAFileInTheSameFolder) {
  EXPECT_EQ(HiddenBeside("/p/dyn/thread.ini", ".lock"), "/p/dyn/.thread.ini.lock");
  EXPECT_EQ(HiddenBeside("pref.ini", ".1.tmp"), "./.pref.ini.1.tmp");
  EXPECT_EQ(HiddenBeside("/x", ".lock"), "//.x.lock");
  EXPECT_EQ(HiddenBeside("a\\b.ini", ".lock"), "./.a\\b.ini.lock");  // a backslash is part of the name
  EXPECT_EQ(HiddenBeside("/d/" + std::string(300, 'n'), "!"), "/d/." + std::string(200, 'n') + "!");
}

// More than a pipe holds in one write: the reader drains it while WriteAll goes on after each
// short write.
TEST(WriteAll, GoesOnAfterShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(WriteAll(fds[1], data));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(got, data);
  EXPECT_FALSE(WriteAll(-1, "no descriptor"));
}

}  // namespace
}  // namespace vanta::platform
