#include "output/symbol_fonts.h"

#include <mutex>
#include <string>
#include <vector>

#include "config/file_set.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace vanta::output {

namespace {
constexpr std::size_t kRecord = 60;
constexpr std::size_t kMaxSlots = 64;

// One record: five 32-bit integers, eight bytes (italic ... the character set at byte 23, pitch and
// family at byte 27), a face name of up to 32 bytes.
FontSpec FromRecord(std::string_view rec) {
  FontSpec font;
  for (std::size_t i = 28; i < rec.size() && rec[i] != '\0'; ++i)
    if (static_cast<unsigned char>(rec[i]) >= 0x20) font.face.push_back(rec[i]);
  font.charset = static_cast<uint8_t>(rec[23]);
  font.pitch_family = static_cast<uint8_t>(rec[27]);
  return font;
}
}  // namespace

FontSpec SymbolFont(int slot) {
  static std::mutex mutex;
  static std::string loaded_path;
  static std::vector<FontSpec> fonts;
  const std::string path = platform::ResolvePath(config::FileSetPath("symbol.dat"));
  std::lock_guard lock(mutex);  // a leaf: only the file read and the copy happen under it
  if (path != loaded_path) {
    loaded_path = path;
    fonts.clear();
    if (auto data = platform::ReadRegularFile(path, kRecord * kMaxSlots))
      for (std::size_t at = 0; at + kRecord <= data->size(); at += kRecord)
        fonts.push_back(FromRecord(std::string_view(*data).substr(at, kRecord)));
  }
  if (slot < 0 || static_cast<std::size_t>(slot) >= fonts.size()) return {};
  return fonts[static_cast<std::size_t>(slot)];
}

}  // namespace vanta::output
