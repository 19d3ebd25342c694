// The configuration parsers on arbitrary bytes: scrambled values, line decoding, and record lists
// read from an arbitrary "Contents" file. (Stored-text escapes: fuzz/text_codecs.cpp.)
#include <cstdint>
#include <string>

#include "config/ini_store.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& dir = []() -> const std::string& {
    const std::string& d = vanta_fuzz::ScratchDir("config");
    if (d.empty()) std::abort();
    vanta::platform::SetProgramDir(d);
    return d;
  }();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string clear;
  if (vanta::config::Unscramble(in, &clear) && vanta::config::Scramble(clear) != in) {
    // A value that decodes must be the scrambler's own encoding of what it decodes to.
    if (in.find('=') == std::string_view::npos) abort();
  }
  if (vanta::config::Unscramble(vanta::config::Scramble(in)) != in) abort();
  (void)vanta::config::DecodeLines(in);

  if (!vanta_fuzz::WriteSettledFile(dir + "/list.ini", data, size)) return 0;
  vanta::platform::ini::FlushCache();
  auto names = vanta::config::ListEnumerate("list.ini");
  if (!names.empty()) {
    vanta::config::ListRename("list.ini", names.front(), "renamed");
    vanta::config::ListDelete("list.ini", names.back());
  }
  vanta::platform::ini::FlushCache();  // nothing kept between inputs: spares libFuzzer its leak scan
  return 0;
}
