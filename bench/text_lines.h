// Shared by the text-output benchmarks: a front end that only counts what it is given, and typical
// channel traffic as the appearance templates produce it (a third with colours, some bold and
// underline), the same lines on every run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"

namespace bench_text {

class QuietFrontEnd : public vanta::core::FrontEnd {
 public:
  void LineAppended(const vanta::core::WindowInfo&, std::string_view plain, uint32_t) override { bytes += plain.size(); }
  std::size_t bytes = 0;
};

inline std::vector<std::string> MakeLines() {
  static const char* words[] = {"hello", "anyone", "seen", "the", "new", "release", "works", "for", "me",
                                "lol", "https://example.invalid/x", "ok", "thanks", "brb", "patch", "build"};
  std::vector<std::string> lines;
  uint32_t seed = 42;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 997; ++i) {
    std::string nick = "n";
    const uint32_t len = 2 + rnd(14);
    while (nick.size() < len) nick.push_back(static_cast<char>('a' + rnd(26)));
    std::string msg;
    const uint32_t nwords = 3 + rnd(12);
    for (uint32_t w = 0; w < nwords; ++w) {
      if (w) msg += ' ';
      const char* word = words[rnd(16)];
      if (i % 3 == 0 && w % 4 == 1) msg += "\x03" + std::to_string(rnd(16)) + "," + std::to_string(rnd(16)) + word + "\x03";
      else if (i % 7 == 0 && w == 2) msg += std::string("\x02") + word + "\x02";
      else if (i % 11 == 0 && w == 1) msg += std::string("\x1F") + word + "\x1F";
      else msg += word;
    }
    lines.push_back("\x03" "1\x02<" + nick + ">\x02 " + msg);
  }
  return lines;
}

}  // namespace bench_text
