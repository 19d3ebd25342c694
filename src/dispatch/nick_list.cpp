#include "dispatch/nick_list.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "output/appearance.h"
#include "text/ascii.h"

namespace vanta::dispatch {

namespace {

using text::CompareNoCase;

// A byte folded to lower case as an unsigned value: for hashes and sort keys.
unsigned char Fold(char c) { return static_cast<unsigned char>(text::AsciiLower(c)); }

bool IsPrefixChar(char c) { return c == '.' || c == '@' || c == '%' || c == '+'; }

std::string WithPrefix(char prefix, std::string_view nick) {
  std::string text;
  text.reserve(nick.size() + 1);
  if (prefix) text += prefix;
  text += nick;
  return text;
}

}  // namespace

char EntryPrefix(std::string_view entry) { return !entry.empty() && IsPrefixChar(entry[0]) ? entry[0] : '\0'; }

std::string_view EntryNick(std::string_view entry) { return EntryPrefix(entry) ? entry.substr(1) : entry; }

int EntryStanding(std::string_view entry) {
  switch (EntryPrefix(entry)) {
    case '.': return kStandingOwner;
    case '@': return kStandingOperator;
    case '%': return kStandingHalfOperator;
    case '+': return kStandingVoice;
    default: return kStandingPlain;
  }
}

char StandingPrefix(int standing) {
  switch (standing) {
    case kStandingOwner: return '.';
    case kStandingOperator: return '@';
    case kStandingHalfOperator: return '%';
    case kStandingVoice: return '+';
    default: return '\0';
  }
}

namespace {
// View order of two entry texts.
bool ViewLess(std::string_view a, std::string_view b) {
  const int sa = EntryStanding(a), sb = EntryStanding(b);
  if (sa != sb) return sa > sb;
  return CompareNoCase(EntryNick(a), EntryNick(b)) < 0;
}
}  // namespace

bool NickList::ViewOrder::operator()(const Member& a, const Member& b) const {
  return ViewLess(a.entry.text, b.entry.text);
}

std::size_t NickList::FoldHash::operator()(std::string_view s) const {
  std::size_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : s) {
    h ^= Fold(c);
    h *= 1099511628211ull;
  }
  return h;
}

bool NickList::FoldEqual::operator()(std::string_view a, std::string_view b) const {
  return text::EqualsNoCase(a, b);
}

NickList::Order::iterator NickList::Add(NickEntry e) {
  ++widths_[output::ColumnWidth(e.text)];
  const auto it = order_.insert(Member{std::move(e)}).first;
  index_.emplace(EntryNick(it->entry.text), it);
  return it;
}

NickEntry NickList::Take(Order::iterator it) {
  index_.erase(EntryNick(it->entry.text));
  const auto w = widths_.find(output::ColumnWidth(it->entry.text));
  if (w != widths_.end() && --w->second == 0) widths_.erase(w);
  return std::move(order_.extract(it).value().entry);
}

const NickEntry* NickList::Find(std::string_view nick) const {
  if (nick.empty()) return nullptr;
  const auto f = index_.find(nick);
  return f == index_.end() ? nullptr : &f->second->entry;
}

bool NickList::Insert(std::string_view entry) {
  const std::string_view nick = EntryNick(entry);
  if (nick.empty()) return false;
  NickEntry e{std::string(entry), {}, {}};
  const auto f = index_.find(nick);
  if (f != index_.end()) {
    NickEntry old = Take(f->second);
    e.user = std::move(old.user);
    e.host = std::move(old.host);
  } else if (order_.size() >= capacity_) {
    return false;
  }
  Add(std::move(e));
  return true;
}

bool NickList::Remove(std::string_view nick) {
  const auto f = nick.empty() ? index_.end() : index_.find(nick);
  if (f == index_.end()) return false;
  Take(f->second);
  return true;
}

bool NickList::Rename(std::string_view old_nick, std::string_view new_nick) {
  if (old_nick.empty() || new_nick.empty()) return false;
  const auto f = index_.find(old_nick);
  if (f == index_.end()) return false;
  NickEntry e = Take(f->second);
  e.text = WithPrefix(EntryPrefix(e.text), new_nick);
  // The new text may read differently (a new nick that starts like a prefix): index what it reads.
  if (EntryNick(e.text).empty()) return true;
  const auto dup = index_.find(EntryNick(e.text));
  if (dup != index_.end()) Take(dup->second);
  Add(std::move(e));
  return true;
}

bool NickList::SetPrefix(std::string_view nick, char prefix) {
  if (prefix && !IsPrefixChar(prefix)) return false;
  const auto f = nick.empty() ? index_.end() : index_.find(nick);
  if (f == index_.end() || EntryPrefix(f->second->entry.text) == prefix) return false;
  NickEntry e = Take(f->second);
  e.text = WithPrefix(prefix, EntryNick(e.text));
  Add(std::move(e));
  return true;
}

bool NickList::SetAddress(std::string_view nick, std::string_view user, std::string_view host) {
  const auto f = nick.empty() ? index_.end() : index_.find(nick);
  if (f == index_.end()) return false;
  f->second->entry.user.assign(user);
  f->second->entry.host.assign(host);
  return true;
}

void NickList::Replace(const std::vector<std::string>& entries) {
  // Built in bulk rather than entry by entry: the nicks given more than once are found by sorting
  // on their hashes, the members are sorted into view order once, and the ordered set is filled
  // from its end, with no search per entry.
  struct Item {
    std::size_t hash;
    std::string_view nick;
    std::size_t first;  // where the nick is given first: its place when the capacity is reached
    std::size_t last;   // where it is given last: its entry
    // The view order's key of the last entry: standing, then the first eight folded bytes of the
    // nick (big-endian, so integer order is text order); ties compare the whole nick.
    int standing = 0;
    uint64_t head = 0;
  };
  std::vector<Item> items;
  items.reserve(entries.size());
  const FoldHash hash;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view nick = EntryNick(entries[i]);
    if (!nick.empty()) items.push_back({hash(nick), nick, i, i});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    const int c = CompareNoCase(a.nick, b.nick);
    return c != 0 ? c < 0 : a.first < b.first;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (kept > 0 && items[kept - 1].hash == items[i].hash && FoldEqual()(items[kept - 1].nick, items[i].nick)) {
      items[kept - 1].last = items[i].last;
      continue;
    }
    items[kept++] = items[i];
  }
  items.resize(kept);
  if (items.size() > capacity_) {
    std::nth_element(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(capacity_), items.end(),
                     [](const Item& a, const Item& b) { return a.first < b.first; });
    items.resize(capacity_);
  }
  for (Item& item : items) {
    const std::string_view text = entries[item.last];
    item.nick = EntryNick(text);
    item.standing = EntryStanding(text);
    for (std::size_t k = 0; k < 8; ++k) item.head = item.head << 8 | (k < item.nick.size() ? Fold(item.nick[k]) : 0u);
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.standing != b.standing) return a.standing > b.standing;
    if (a.head != b.head) return a.head < b.head;
    return CompareNoCase(a.nick, b.nick) < 0;
  });
  NickList fresh(capacity_);
  fresh.index_.reserve(items.size());
  for (const Item& item : items) {
    const std::string& text = entries[item.last];
    ++fresh.widths_[output::ColumnWidth(text)];
    const auto it = fresh.order_.emplace_hint(fresh.order_.end(), Member{NickEntry{text, {}, {}}});
    fresh.index_.emplace(EntryNick(it->entry.text), it);
  }
  fresh.KeepColumnsOf(*this);
  Swap(fresh);
}

void NickList::KeepColumnsOf(const NickList& old) {
  for (const Member& m : old.order_) {
    if (m.entry.user.empty() && m.entry.host.empty()) continue;
    const auto f = index_.find(EntryNick(m.entry.text));
    if (f == index_.end()) continue;
    f->second->entry.user = m.entry.user;
    f->second->entry.host = m.entry.host;
  }
}

void NickList::Swap(NickList& other) noexcept {
  // Swapping the containers moves no entry, so both indexes keep viewing valid texts.
  order_.swap(other.order_);
  index_.swap(other.index_);
  widths_.swap(other.widths_);
}

void NickList::Clear() {
  index_.clear();
  order_.clear();
  widths_.clear();
}

void NickList::Visit(std::size_t first, std::size_t count,
                     const std::function<void(const NickEntry&)>& visit) const {
  if (first >= order_.size()) return;
  auto it = order_.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(first));
  for (; it != order_.end() && count > 0; ++it, --count) visit(it->entry);
}

}  // namespace vanta::dispatch
