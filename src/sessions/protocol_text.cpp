#include "sessions/protocol_text.h"

namespace vanta::sessions {

namespace {
constexpr std::size_t kMaxText = kMaxLineBytes - 2;  // room for the CR LF

// Cuts text to at most `limit` bytes, backing off to the start of a UTF-8 sequence the cut would split.
void CutTo(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  // Continuation bytes (10xxxxxx) before the cut belong to a sequence that may go on after it.
  std::size_t back = end;
  while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80 && end - back < 3) --back;
  if (back != end && (static_cast<unsigned char>(text[back]) & 0xC0) == 0xC0) end = back;
  text.resize(end);
}
}  // namespace

std::string CleanProtocolText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') continue;
    out += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return out;
}

std::string ProtocolLine(std::string_view head, std::string_view argument) {
  std::string line = CleanProtocolText(head.substr(0, kMaxText + 1));
  if (!argument.empty()) {
    line += ' ';
    line += CleanProtocolText(argument.substr(0, kMaxText + 1));
  }
  CutTo(line, kMaxText);
  line += "\r\n";
  return line;
}

std::string FitLine(std::string_view line) {
  const bool ends = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
  if (line.size() <= kMaxLineBytes && (ends || line.size() <= kMaxText)) return std::string(line);
  std::string text(ends ? line.substr(0, line.size() - 2) : line);
  CutTo(text, kMaxText);
  if (ends) text += "\r\n";
  return text;
}

}  // namespace vanta::sessions
