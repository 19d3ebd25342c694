/*
 * Expands the "$" forms of a mask in one left-to-right pass into the caller's string. The three
 * forms that name a window or session are looked up only when MaskFormsVary finds one in the mask;
 * otherwise empty values are passed and no window table or session is read. The positional forms
 * read back the words already written to `out`, so their result depends on what comes before them
 * in the mask.
 */
#include "dispatch/mask_forms.h"

#include <memory>

#include "sessions/server_session.h"
#include "sessions/window_table.h"
#include "text/ascii.h"
#include "text/hex.h"
#include "text/trim.h"

namespace vanta::dispatch {

namespace {

using sessions::ServerSession;
using sessions::WindowTable;

constexpr std::string_view kChannel = "Channel";
constexpr std::string_view kMyNick = "MyNick";
constexpr std::string_view kServer = "Server";

// Gives the window's own session, or else that of the server window owning it, such as a channel
// or query window. It gives null when neither has one, including when the window is its own owner.
std::shared_ptr<ServerSession> SessionOf(int window) {
  auto& table = WindowTable::Get();
  if (auto s = table.Session(window)) return s;
  const int owner = table.OwningServer(window);
  return owner >= 0 && owner != window ? table.Session(owner) : nullptr;
}

// Word n of `text`, words separated by single spaces ("" when there are fewer).
std::string_view WordOf(std::string_view text, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) return {};
    start = space + 1;
  }
  const std::size_t end = text.find(' ', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Where word n starts; npos when there are fewer words.
std::size_t WordStart(std::string_view text, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) return std::string_view::npos;
    start = space + 1;
  }
  return start;
}

}  // namespace

bool MaskFormsVary(std::string_view mask) {
  for (std::size_t i = mask.find('$'); i != std::string_view::npos; i = mask.find('$', i + 1)) {
    const std::string_view at = mask.substr(i + 1);
    if (text::StartsWithNoCase(at, kChannel) || text::StartsWithNoCase(at, kMyNick) ||
        text::StartsWithNoCase(at, kServer))
      return true;
    if (!at.empty() && at[0] == '$') ++i;  // "$$" is one "$", not the start of a form
  }
  return false;
}

MaskFormValues LookUpMaskForms(int window, int channel_window) {
  MaskFormValues v;
  if (auto slot = WindowTable::Get().Slot(channel_window)) v.channel = slot->Name();
  if (auto s = SessionOf(window)) {
    v.my_nick = s->Get(&ServerSession::nick);
    v.server = s->Get(&ServerSession::address_as_entered);
  }
  return v;
}

void ExpandMaskForms(std::string& out, std::string_view mask, int window, int channel_window, std::size_t limit) {
  if (!MaskFormsVary(mask)) return ExpandMaskForms(out, mask, MaskFormValues{}, limit);
  ExpandMaskForms(out, mask, LookUpMaskForms(window, channel_window), limit);
}

void ExpandMaskForms(std::string& out, std::string_view mask, const MaskFormValues& values, std::size_t limit) {
  out.clear();
  const std::size_t n = mask.size();
  // Values made here (words of `out`, which grows meanwhile, counts and bytes); the others are views.
  std::string scratch;
  std::string_view value;
  // The size test, together with the clipped append below, keeps `out` at no more than `limit`
  // bytes: each single byte is added only while there is room, and each value is cut to the room
  // left.
  for (std::size_t i = 0; i < n && out.size() < limit; ++i) {
    const char c = mask[i];
    // A "$" that is the last byte of the mask is copied as it is.
    if (c != '$' || i + 1 >= n) {
      out += c;
      continue;
    }
    const std::string_view at = mask.substr(i + 1);
    std::size_t used = 0;
    value = {};
    if (text::StartsWithNoCase(at, kChannel)) {
      value = values.channel;
      used = kChannel.size();
    } else if (text::StartsWithNoCase(at, kMyNick)) {
      value = values.my_nick;
      used = kMyNick.size();
    } else if (text::StartsWithNoCase(at, kServer)) {
      value = values.server;
      used = kServer.size();
    } else if (at[0] == '$') {
      value = "$";
      used = 1;
    } else if (text::IsAsciiDigit(at[0])) {
      const std::size_t d = static_cast<std::size_t>(at[0] - '0');
      const char b = at.size() > 1 ? at[1] : '\0';
      if (b == '*') {
        // For example, with `out` "a b c" and the form "$1*", WordStart gives 2, so "b c" is
        // appended.
        const std::size_t from = WordStart(out, d);
        scratch.clear();
        if (from != std::string_view::npos) scratch = text::StripTrailingSpace(std::string_view(out).substr(from));
        value = scratch;
        used = 2;
      } else {
        const bool two = text::IsAsciiDigit(b);
        // "$12" reads word 12, while "$1x" reads word 1 and leaves the "x" to be copied as text.
        std::string_view w = WordOf(out, two ? d * 10 + static_cast<std::size_t>(b - '0') : d);
        if (d == 0 && !w.empty() && w[0] == ':') w.remove_prefix(1);
        scratch = w;  // a copy: `out` grows below
        value = scratch;
        used = two ? 2 : 1;
      }
    } else if (at[0] == '?') {
      std::size_t count = 0;
      while (!WordOf(out, count + 1).empty()) ++count;
      scratch = std::to_string(count);
      value = scratch;
      used = 1;
    } else if (at[0] == 'h' && text::HexPairAt(at, 1) >= 0) {
      scratch.assign(1, static_cast<char>(text::HexPairAt(at, 1)));
      value = scratch;
      used = 3;
    } else {
      // Only the "$" is written here; the byte after it is copied on the next pass of the loop.
      out += c;
      continue;
    }
    out.append(value.substr(0, limit - out.size()));
    // `used` counts the form's bytes after the "$", and the loop's increment then steps past the
    // last of them. For "$Channel" that is 7 bytes.
    i += used;
  }
}

}  // namespace vanta::dispatch
