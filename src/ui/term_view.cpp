#include "ui/term_view.h"

#include <algorithm>

#include "ui/status_line.h"
#include "ui/term_text.h"

namespace vanta::ui {

Layout ComputeLayout(int rows, int cols, int nick_width, bool status_line) {
  Layout l;
  if (rows < 1 || cols < 1) return l;
  l.input = {rows - 1, 0, 1, cols};
  if (rows >= 2) l.windows = {rows - 2, 0, 1, cols};
  if (rows >= 3) l.title = {0, 0, 1, cols};
  const int status_h = status_line && rows >= 5 ? 1 : 0;
  const int side_h = std::max(0, rows - 3);  // the text and the status line
  const int text_h = side_h - status_h;
  int nw = 0;
  if (nick_width > 0 && cols >= 40) nw = std::clamp(nick_width, 6, cols / 4);
  if (nw > 0) {
    l.nicks = {1, cols - nw, side_h, nw};
    l.separator = {1, cols - nw - 1, side_h, 1};
    l.text = {1, 0, text_h, cols - nw - 1};
  } else {
    l.text = {1, 0, text_h, cols};
  }
  if (status_h) l.status = {1 + text_h, 0, 1, l.text.w};
  return l;
}

namespace {
// Dead bytes at the front of the copy are dropped once there are this many and they outweigh the
// live ones.
constexpr std::size_t kCompactSlack = 64 * 1024;
// Format tables that grew this big over many appends are built again from the live text.
constexpr std::size_t kMaxFormats = 4096;

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

uint16_t WrappedView::FormatIndex(const output::CharFormat& f) {
  // Consecutive runs mostly share a format; a small table keeps repeated ones together.
  if (!formats_.empty() && formats_.back() == f) return static_cast<uint16_t>(formats_.size() - 1);
  if (formats_.size() < 256) {
    for (std::size_t i = 0; i < formats_.size(); ++i)
      if (formats_[i] == f) return static_cast<uint16_t>(i);
  }
  if (formats_.size() >= 0xFFFF) return static_cast<uint16_t>(formats_.size() - 1);
  formats_.push_back(f);
  return static_cast<uint16_t>(formats_.size() - 1);
}

void WrappedView::Reset() {
  text_.clear();
  text_base_ = 0;
  spans_.clear();
  formats_.clear();
  lines_.clear();
  frontier_ = 0;
  key_end_ = 0;
}

void WrappedView::AddPart(std::string_view part, uint16_t format, bool placeholder) {
  if (lines_.empty() || lines_.back().closed) {
    Line l;
    l.begin = l.end = CopyEnd();
    lines_.push_back(std::move(l));
  }
  if (part.empty()) return;
  Line& l = lines_.back();
  // A run that starts inside a UTF-8 sequence counts its bytes apart from the ones before it.
  if (placeholder || (l.end > l.begin && ContinuationByte(part.front()))) l.exact = false;
  const uint64_t at = CopyEnd();
  if (spans_.empty() || spans_.back().format != format) {
    if (!spans_.empty() && spans_.back().offset == at) spans_.back().format = format;
    else spans_.push_back({at, format});
  }
  text_.append(part);
  l.end += part.size();
  l.chars += static_cast<uint32_t>(placeholder ? 1 : output::CountChars(part));
}

void WrappedView::AddRun(output::RunKind kind, const output::CharFormat& format, std::string_view text) {
  const uint16_t fi = FormatIndex(format);
  if (kind != output::RunKind::Text) {
    AddPart(text.empty() ? std::string_view("[?]") : text, fi, true);
    return;
  }
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    AddPart(text.substr(0, nl), fi, false);
    if (nl == std::string_view::npos) break;
    lines_.back().chars += 1;
    lines_.back().closed = true;
    text.remove_prefix(nl + 1);
  }
}

bool WrappedView::TrimFront(std::size_t chars) {
  while (chars > 0 && !lines_.empty()) {
    Line& f = lines_.front();
    if (chars >= f.chars) {
      chars -= f.chars;
      lines_.pop_front();
      if (frontier_ > 0) --frontier_;
      continue;
    }
    if (!f.exact) return false;
    const std::size_t bytes = output::ByteOffsetOfChar(Bytes(f), chars);
    f.begin += bytes;
    f.chars -= static_cast<uint32_t>(chars);
    chars = 0;
    if (frontier_ == 0) {  // its rows are stale: it wraps again when a page reaches it
      f.rows.clear();
      frontier_ = 1;
    }
  }
  if (chars > 0) return false;
  const uint64_t first = lines_.empty() ? CopyEnd() : lines_.front().begin;
  while (spans_.size() > 1 && spans_[1].offset <= first) spans_.pop_front();
  const auto dead = static_cast<std::size_t>(first - text_base_);
  if (dead > kCompactSlack && dead > text_.size() / 2) {
    text_.erase(0, dead);
    text_base_ = first;
  }
  return true;
}

void WrappedView::Unwrap() {
  for (std::size_t i = frontier_; i < lines_.size(); ++i) lines_[i].rows.clear();
  frontier_ = lines_.size();
}

void WrappedView::Wrap(std::size_t i, std::size_t from_row) {
  Line& l = lines_[i];
  ++stats_.lines_wrapped;
  if (from_row >= l.rows.size()) from_row = 0;
  // Rows before the last one end where a glyph overflowed them: text added later leaves them.
  const uint32_t from = from_row > 0 ? l.rows[from_row] : 0;
  l.rows.resize(from_row);
  scratch_.clear();
  const std::string_view bytes = Bytes(l).substr(from);
  AppendGlyphs(bytes, scratch_);
  for (std::size_t start : WrapGlyphs(scratch_, width_))
    l.rows.push_back(from + static_cast<uint32_t>(start < scratch_.size() ? scratch_[start].offset : bytes.size()));
}

void WrappedView::ExtendBack(std::size_t rows) {
  while (frontier_ > 0 && WrappedRows() < rows) {
    const int64_t next_key = frontier_ < lines_.size() ? lines_[frontier_].key : key_end_;
    Wrap(frontier_ - 1, 0);
    --frontier_;
    lines_[frontier_].key = next_key - static_cast<int64_t>(lines_[frontier_].rows.size());
  }
}

std::size_t WrappedView::LineOfKey(int64_t key) const {
  auto it = std::upper_bound(lines_.begin() + static_cast<std::ptrdiff_t>(frontier_), lines_.end(), key,
                             [](int64_t k, const Line& l) { return k < l.key; });
  return static_cast<std::size_t>(it - lines_.begin()) - 1;  // callers ask for wrapped rows only
}

bool WrappedView::Sync(const output::TextView& view, int width) {
  if (width < 2) width = 2;
  added_rows_ = 0;
  bool changed = false;
  if (width != width_) {
    width_ = width;
    Unwrap();
    changed = true;
  }
  if (formats_.size() > kMaxFormats) mark_ = {};  // read everything: the table then holds live formats only

  bool full = false;
  std::size_t grown = 0;       // the line that was last before the append, when it was open
  bool grown_open = false;
  std::size_t old_size = 0;    // lines before the append
  bool had_rows = false;       // the last line was wrapped before the append
  int64_t old_end = 0;
  const bool read = view.ReadSince(
      mark_,
      [&](output::TextView::ReadKind kind, std::size_t trimmed) {
        if (kind == output::TextView::ReadKind::Everything) {
          Reset();
          full = true;
          return true;
        }
        if (!TrimFront(trimmed)) return false;  // Everything follows
        old_size = lines_.size();
        grown_open = old_size > 0 && !lines_.back().closed;
        grown = old_size - 1;
        had_rows = frontier_ < old_size;
        old_end = key_end_;
        return true;
      },
      [&](output::RunKind kind, const output::CharFormat& format, std::string_view text) {
        AddRun(kind, format, text);
      });
  if (!read) return changed;
  if (full) {
    ++stats_.full_reads;
    frontier_ = lines_.size();
    return true;
  }
  ++stats_.appends;
  if (!had_rows) {
    frontier_ = lines_.size();  // nothing wrapped yet: the new lines wait for a page as well
    return true;
  }
  // The wrapped rows reach the end: the grown last line and the new lines are wrapped at once.
  std::size_t i = old_size;
  if (grown_open && grown < lines_.size()) {
    Line& g = lines_[grown];
    Wrap(grown, g.rows.empty() ? 0 : g.rows.size() - 1);
    key_end_ = g.key + static_cast<int64_t>(g.rows.size());
  }
  for (; i < lines_.size(); ++i) {
    Wrap(i, 0);
    lines_[i].key = key_end_;
    key_end_ += static_cast<int64_t>(lines_[i].rows.size());
  }
  added_rows_ = static_cast<std::size_t>(key_end_ - old_end);
  return true;
}

void WrappedView::Page(std::size_t* back, int height, std::vector<RowRef>* rows) {
  rows->clear();
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
  ExtendBack(*back + h);
  const std::size_t total = WrappedRows();
  if (total < *back + h) *back = total > h ? total - h : 0;
  const std::size_t end = std::min(total, *back + h);  // rows above the end: [back, end)
  if (end <= *back) return;
  int64_t key = key_end_ - static_cast<int64_t>(end);
  std::size_t i = LineOfKey(key);
  for (std::size_t n = end - *back; n > 0; --n, ++key) {
    while (key >= lines_[i].key + static_cast<int64_t>(lines_[i].rows.size())) ++i;
    rows->push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(key - lines_[i].key)});
  }
}

void WrappedView::Row(RowRef ref, std::vector<Piece>& out) {
  out.clear();
  if (ref.line >= lines_.size() || ref.line < frontier_) return;
  const Line& line = lines_[ref.line];
  const auto& starts = line.rows;
  if (ref.row >= starts.size()) return;
  const uint64_t begin = line.begin + starts[ref.row];
  const uint64_t end = ref.row + 1 < starts.size() ? line.begin + starts[ref.row + 1] : line.end;
  // The span covering the row's first byte.
  auto it = std::upper_bound(spans_.begin(), spans_.end(), begin,
                             [](uint64_t off, const Span& s) { return off < s.offset; });
  if (it != spans_.begin()) --it;
  uint64_t pos = begin;
  while (pos < end && it != spans_.end()) {
    const uint64_t next = (it + 1) != spans_.end() ? std::min(end, (it + 1)->offset) : end;
    if (next > pos)
      out.push_back({std::string_view(text_).substr(static_cast<std::size_t>(pos - text_base_),
                                                    static_cast<std::size_t>(next - pos)),
                     &formats_[it->format]});
    pos = std::max(pos, next);
    ++it;
  }
}

std::size_t WrappedView::RowCount() {
  ExtendBack(static_cast<std::size_t>(-1));
  return WrappedRows();
}

void WrappedView::Row(std::size_t r, std::vector<Piece>& out) {
  out.clear();
  if (r >= RowCount()) return;
  const int64_t key = lines_[frontier_].key + static_cast<int64_t>(r);
  const std::size_t i = LineOfKey(key);
  Row(RowRef{static_cast<uint32_t>(i), static_cast<uint32_t>(key - lines_[i].key)}, out);
}

std::string WrappedView::RowText(std::size_t r) {
  std::vector<Piece> pieces;
  Row(r, pieces);
  std::string raw;
  for (const auto& p : pieces) raw += p.text;
  return DisplayText(raw);
}

std::size_t FirstVisibleRow(std::size_t rows, int height, std::size_t* back) {
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
  const std::size_t max_back = rows > h ? rows - h : 0;
  if (*back > max_back) *back = max_back;
  return rows > h ? rows - h - *back : 0;
}

namespace {
// How urgent a window's activity is, for the marks of windows out of view.
int Urgency(const WindowEntry& e) {
  switch (e.activity) {
    case 3: return 4;
    case 2: return 3;
    case 1: return e.private_chat ? 2 : 1;
    default: return 0;
  }
}
}  // namespace

std::vector<WindowListItem> BuildWindowList(const std::vector<WindowEntry>& windows, int active, int width,
                                            ColourDepth depth) {
  std::vector<WindowListItem> items;
  if (width <= 0) return items;
  std::vector<int> widths;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    WindowListItem it;
    it.window = static_cast<int>(i);
    std::string name = windows[i].network.empty() ? windows[i].name : windows[i].network + "/" + windows[i].name;
    name = FitWidth(name, windows[i].network.empty() ? 24 : 36);
    it.text = std::to_string(i + 1) + ":" + (windows[i].offline ? "(" + name + ")" : name);
    it.style = EntryActivityColour(windows[i].activity, windows[i].private_chat, depth);
    it.active = static_cast<int>(i) == active;
    it.offline = windows[i].offline;
    widths.push_back(DisplayWidth(it.text));
    items.push_back(std::move(it));
  }
  auto span = [&](std::size_t a, std::size_t b) {  // cells of items a..b with separators
    int w = 0;
    for (std::size_t i = a; i <= b; ++i) w += widths[i] + (i > a ? 1 : 0);
    return w;
  };
  // Scroll: the first item shown is the earliest one that still lets the active item fit; the
  // items that fit whole follow. Windows out of view at either end leave room for a mark ("<", ">"),
  // which may in turn push an item out: settled in a few passes.
  const std::size_t n = items.size();
  const bool has_active = active >= 0 && static_cast<std::size_t>(active) < n;
  const int mark_w = width >= 8 ? 2 : 0;
  std::size_t first = 0, last = 0;  // items [first, last) are shown whole
  int left = 0, right = 0;
  for (int pass = 0; pass < 4; ++pass) {
    first = 0;
    if (has_active)
      while (first < static_cast<std::size_t>(active) &&
             span(first, static_cast<std::size_t>(active)) > width - (first > 0 ? mark_w : 0) - right)
        ++first;
    left = first > 0 ? mark_w : 0;
    last = first;
    while (last < n && left + span(first, last) <= width - right) ++last;
    const int want_right = last < n ? mark_w : 0;
    if (want_right == right) break;
    right = want_right;
  }

  auto mark = [&](std::string text, std::size_t from, std::size_t to, int x) {
    WindowListItem m;
    m.window = -1;
    m.x = x;
    m.text = std::move(text);
    int best = 0;
    for (std::size_t i = from; i < to; ++i) {
      const int u = Urgency(windows[i]);
      if (u > best) {
        best = u;
        m.style = items[i].style;
      }
    }
    return m;
  };
  std::vector<WindowListItem> shown;
  if (left) shown.push_back(mark("<", 0, first, 0));
  int x = left;
  const int limit = width - right;
  for (std::size_t i = first; i < n; ++i) {
    if (x >= limit || (right && i >= last && i > first)) break;
    WindowListItem it = std::move(items[i]);
    it.x = x;
    if (x + widths[i] > limit) it.text = FitWidth(it.text, limit - x);
    x += widths[i] + 1;
    shown.push_back(std::move(it));
  }
  if (right) shown.push_back(mark(">", last, n, width - 1));
  return shown;
}

std::string TalkStateMark(sessions::TalkState state) {
  switch (state) {
    case sessions::TalkState::kDisconnected: return " (disconnected)";
    case sessions::TalkState::kNotJoined: return " (not joined)";
    default: return {};
  }
}

}  // namespace vanta::ui
