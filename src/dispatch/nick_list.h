// The members of one channel: entry texts (a status prefix and the nick) with the address columns,
// kept in view order and found by nick.
//
// An entry text is the nick with at most one status prefix: "." owner, "@" operator, "%"
// half-operator, "+" voice, or none. Its standing ranks it: owner 4, operator 3, half-operator 2,
// voice 1, plain 0. This one ranking orders the nick-list view and decides who gets a group notice.
//
// The view order is by standing (highest first), then by nick, ASCII case-insensitively. A nick is
// listed once: nicks that differ only in ASCII case are the same member. Finding a member costs
// O(1) on average, adding, removing and re-ranking one O(log n), replacing the whole list
// O(n log n); the widest entry is known without a pass over the list.
//
// A value class without locks: the owner guards it (dispatch/dispatch_channels.h does).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vanta::dispatch {

// Standings, from the lowest.
inline constexpr int kStandingPlain = 0;
inline constexpr int kStandingVoice = 1;
inline constexpr int kStandingHalfOperator = 2;
inline constexpr int kStandingOperator = 3;
inline constexpr int kStandingOwner = 4;

// The status prefix of an entry text ('\0' when it has none) and its nick.
char EntryPrefix(std::string_view entry);
std::string_view EntryNick(std::string_view entry);
// Standing of an entry (kStandingPlain .. kStandingOwner).
int EntryStanding(std::string_view entry);
// The prefix of a standing ('\0' for plain).
char StandingPrefix(int standing);

// One entry of a nick list. `user` and `host` are the extra columns the address book fills.
struct NickEntry {
  std::string text;  // status prefix + nick
  std::string user;
  std::string host;
};

class NickList {
 public:
  // Most members a channel's list holds: a channel of 100,000 members fits five times over, while a
  // server that invents members without end cannot make the list grow without end. Entries beyond
  // the capacity are not listed.
  static constexpr std::size_t kMaxEntries = 500000;

  explicit NickList(std::size_t capacity = kMaxEntries) : capacity_(capacity) {}
  NickList(const NickList&) = delete;
  NickList& operator=(const NickList&) = delete;

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  std::size_t capacity() const { return capacity_; }

  // The entry of `nick` (any prefix), nullptr when not listed.
  const NickEntry* Find(std::string_view nick) const;

  // Adds `entry`; an earlier entry of the same nick is replaced and its columns kept. False for an
  // entry without a nick, or a new member when the list holds `capacity` members.
  bool Insert(std::string_view entry);
  // Removes the entry of `nick`; true when there was one.
  bool Remove(std::string_view nick);
  // Renames the entry of `old_nick`, keeping its prefix and columns; an entry already listed under
  // `new_nick` gives way. True when there was an entry to rename.
  bool Rename(std::string_view old_nick, std::string_view new_nick);
  // Gives the entry of `nick` another prefix ('\0': none); true when the entry changed.
  bool SetPrefix(std::string_view nick, char prefix);
  // Sets the address columns of `nick`'s entry; true when there was one.
  bool SetAddress(std::string_view nick, std::string_view user, std::string_view host);
  // Replaces every entry by `entries`: texts without a nick are skipped, a nick given twice is one
  // member with the entry given last, and of more than `capacity` nicks those named first are
  // listed. Nicks that stay keep their columns.
  void Replace(const std::vector<std::string>& entries);
  // Gives entries the address columns their nicks have in `old` (where `old` has any).
  void KeepColumnsOf(const NickList& old);
  // Exchanges the entries (not the capacities).
  void Swap(NickList& other) noexcept;
  void Clear();

  // Column width (output::ColumnWidth) of the widest entry text; 0 for an empty list.
  int Widest() const { return widths_.empty() ? 0 : widths_.rbegin()->first; }
  // Calls `visit` for each entry in view order, from the `first` one (counted from 0), at most
  // `count` times. Costs O(first + count).
  void Visit(std::size_t first, std::size_t count, const std::function<void(const NickEntry&)>& visit) const;

 private:
  // An element of the view order. Only the address columns are changed in place; the text, which
  // places the element, is changed by taking the element out and adding it again.
  struct Member {
    mutable NickEntry entry;
  };
  // By standing (highest first), then by nick, ASCII case-insensitively.
  struct ViewOrder {
    bool operator()(const Member& a, const Member& b) const;
  };
  using Order = std::set<Member, ViewOrder>;
  // Nicks, ASCII case folded, to their entries. The keys view the nick inside the entry's own text,
  // which never moves while the entry is in `order_` (std::set nodes are stable).
  struct FoldHash {
    std::size_t operator()(std::string_view s) const;
  };
  struct FoldEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using Index = std::unordered_map<std::string_view, Order::iterator, FoldHash, FoldEqual>;

  Order::iterator Add(NickEntry e);  // e's nick must not be listed
  NickEntry Take(Order::iterator it);

  std::size_t capacity_;
  Order order_;
  Index index_;
  std::map<int, std::size_t> widths_;  // column width -> entries of that width
};

}  // namespace vanta::dispatch
