#include "commands/command_text.h"

#include "sessions/protocol_text.h"

namespace vanta::commands {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string ProtocolLine(std::string_view body) {
  std::string out = sessions::CleanProtocolText(body);
  out += "\r\n";
  return out;
}

std::vector<std::string> SplitToFit(std::string_view head, std::string_view text, std::string_view tail,
                                    std::size_t limit) {
  std::vector<std::string> pieces;
  if (head.size() + tail.size() + 4 > limit) return pieces;
  const std::size_t room = limit - head.size() - tail.size();
  if (text.empty()) {
    pieces.emplace_back();
    return pieces;
  }
  while (!text.empty()) {
    if (text.size() <= room) {
      pieces.emplace_back(text);
      break;
    }
    std::size_t cut = room;
    // Never inside a UTF-8 sequence: back off over continuation bytes to the sequence's start.
    std::size_t back = cut;
    while (back > 0 && back + 4 > cut && IsContinuation(static_cast<unsigned char>(text[back]))) --back;
    if (back > 0 && !IsContinuation(static_cast<unsigned char>(text[back]))) cut = back;
    // Prefer a blank in the latter half of the room.
    const std::size_t blank = text.substr(0, cut).rfind(' ');
    if (blank != std::string_view::npos && blank >= room / 2) cut = blank + 1;
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  return pieces;
}

}  // namespace vanta::commands
