// A pseudo terminal (30 rows, 100 columns) whose output side is drained, and kept, by a thread:
// the terminal front end under test writes to slave().
#pragma once
#include <pty.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

namespace vanta::test {

class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) master_ = slave_ = -1;
    if (master_ >= 0) reader_ = std::thread([this] { Drain(); });
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  int slave() const { return slave_; }
  std::string output() {
    std::lock_guard lock(mutex_);
    return out_;
  }

 private:
  void Drain() {
    char buf[4096];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return;  // EIO once the slave side is closed
      std::lock_guard lock(mutex_);
      if (out_.size() < (8u << 20)) out_.append(buf, static_cast<std::size_t>(n));
    }
  }
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string out_;
};

}  // namespace vanta::test
