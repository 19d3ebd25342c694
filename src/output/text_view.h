// The text view of a window: an in-memory model of styled runs that every front end renders.
//
// Positions and lengths count characters: a UTF-8 sequence is one character, a byte that is not
// part of a valid sequence is one character, a line end (CR LF, a lone CR or a lone LF, stored as
// "\n") is one character and a picture or object placeholder is one character.
//
// The model is changed on the user-interface thread only. Every member function takes the view's
// own lock, so other threads may read it (Runs, PlainText, Length ...) at any time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace vanta::output {

enum class Underline : uint8_t { None, Single, Dotted, Double };

// The character format of a run (and of the caret).
struct CharFormat {
  static constexpr int16_t kDefaultHeight = 10;  // points

  uint32_t colour = 0;              // 0x00BBGGRR
  uint32_t background = 0xFFFFFF;   // 0x00BBGGRR; ignored when no_background is set
  bool no_background = false;       // draw no background (a background picture shows through)
  bool bold = false;
  bool italic = false;
  bool strikeout = false;
  bool link = false;
  Underline underline = Underline::None;
  int16_t height = kDefaultHeight;  // points
  uint16_t font = 0;                // index into the view's font table; 0 is the default font

  bool operator==(const CharFormat&) const = default;
};

// A font of the view's font table.
struct FontSpec {
  std::string face;           // empty: the view's default face
  uint8_t charset = 1;        // 1 = the default character set
  uint8_t pitch_family = 0;
  bool operator==(const FontSpec&) const = default;
};

enum class RunKind : uint8_t { Text, Picture, Object };

// A run as handed out to readers.
struct StyledRun {
  RunKind kind = RunKind::Text;
  CharFormat format;
  std::string text;  // text runs: the text ("\n" for line ends); placeholders: their visible label
  int number = 0;    // pictures: the picture number
};

class TextView {
 public:
  TextView();
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  // Length in characters.
  std::size_t Length() const;

  // Selection [start, end), clamped to the text; start > end is swapped. The caret moves to end.
  void SetSelection(std::size_t start, std::size_t end);
  std::pair<std::size_t, std::size_t> Selection() const;
  // Replaces the selection with text in the caret's format; the caret ends after it, the selection
  // becomes empty there.
  void ReplaceSelection(std::string_view text);
  // Deletes [start, end) (select and replace with nothing).
  void DeleteRange(std::size_t start, std::size_t end);

  // The caret (an empty selection) and its format.
  std::size_t Caret() const;
  void SetCaret(std::size_t pos);
  void CaretToEnd();
  void SetCaretFormat(const CharFormat& format);
  CharFormat CaretFormat() const;

  // Insert at the caret in the caret's format (a selection is replaced); the caret moves after the
  // inserted text. UTF-16 text is stored as UTF-8.
  void InsertText(std::string_view text);
  void InsertUtf16(std::u16string_view text);
  // Placeholders: one character each, shown by their label.
  void InsertPicture(int number, std::string_view label);
  void InsertObject(std::string_view name);
  // True when the character at pos is a picture or object placeholder.
  bool IsObjectAt(std::size_t pos) const;
  // The first position at or after pos where a line starts (0, or just after a line end), looking at
  // most `limit` characters ahead; pos itself (clamped to the text) when no line starts that close.
  std::size_t NextLineStart(std::size_t pos, std::size_t limit) const;

  // Font table: index 0 is the default font. AddFont returns the index of an equal font when there
  // is one. The table holds at most kMaxFonts entries; beyond that the default font is returned.
  static constexpr std::size_t kMaxFonts = 256;
  uint16_t AddFont(const FontSpec& font);
  FontSpec Font(uint16_t index) const;

  // Automatic URL detection.
  void SetAutoUrlDetect(bool on);
  bool AutoUrlDetect() const;

  // Scrolling. The front end reports whether the user has scrolled the view away from its end (false
  // also when everything fits the page); ScrollToCaret brings the caret into view.
  void SetScrolledAway(bool away);
  bool ScrolledAway() const;
  void ScrollToCaret();
  uint64_t ScrollCount() const;  // how often ScrollToCaret ran (front ends redraw on change)

  // Reading.
  std::vector<StyledRun> Runs() const;
  std::string PlainText() const;
  // Calls fn for every run under the view's lock (no copies); fn must not call back into the view.
  void ForEachRun(const std::function<void(RunKind, const CharFormat&, std::string_view text)>& fn) const;
  std::size_t RunCount() const;
  // Bytes held by the model's buffers (capacity, not just content).
  std::size_t MemoryBytes() const;
  // Bumps on every change.
  uint64_t Generation() const;

  // Reading only what changed, for readers that keep a copy of the text (a front end's layout).
  // The reader keeps a ReadMark. ReadSince first calls start(kind, trimmed):
  //   Appended:   only text was added at the end and characters cut from the front since the mark;
  //               the reader drops `trimmed` characters from its front, then gets the runs (or the
  //               tail of the last run) appended since. start returns false to get Everything instead.
  //   Everything: the mark is new or the view was changed in another way; the reader drops its copy
  //               and gets every run.
  // The mark is then brought up to date. Returns false (and calls nothing) when nothing changed.
  // Both callbacks run under the view's lock and must not call back into the view.
  struct ReadMark {
    uint64_t edits = ~0ull;  // the view's edit count when the mark was taken
    uint64_t start = 0;      // characters trimmed from the front in all, then
    uint64_t end = 0;        // start + length, then
  };
  enum class ReadKind : uint8_t { Appended, Everything };
  using RunFn = std::function<void(RunKind, const CharFormat&, std::string_view text)>;
  bool ReadSince(ReadMark& mark, const std::function<bool(ReadKind, std::size_t trimmed)>& start,
                 const RunFn& fn) const;

  void Clear();

 private:
  struct Run {
    uint32_t offset;  // into buffer_
    uint32_t bytes;
    uint32_t chars;
    int32_t number;
    RunKind kind;
    CharFormat format;
  };

  std::size_t FindRunLocked(std::size_t pos, std::size_t* run_start) const VANTA_REQUIRES(mutex_);
  std::size_t SplitAtLocked(std::size_t pos) VANTA_REQUIRES(mutex_);
  void DeleteLocked(std::size_t start, std::size_t end) VANTA_REQUIRES(mutex_);
  void DropSelectionLocked() VANTA_REQUIRES(mutex_);
  void InsertLocked(std::size_t offset, std::size_t chars, RunKind kind, int number) VANTA_REQUIRES(mutex_);
  void InsertTextLocked(std::string_view text) VANTA_REQUIRES(mutex_);
  void CompactLocked() VANTA_REQUIRES(mutex_);
  std::string_view RunText(const Run& r) const VANTA_REQUIRES(mutex_) {
    return std::string_view(buffer_).substr(r.offset, r.bytes);
  }

  // Guards everything below; callbacks given to the view run under it and must not call back in.
  mutable platform::Mutex mutex_;
  // Run bytes; runs point into it (not necessarily in order).
  std::string buffer_ VANTA_GUARDED_BY(mutex_);
  // The other half of the compaction ping-pong (keeps its capacity).
  std::string spare_ VANTA_GUARDED_BY(mutex_);
  std::vector<Run> runs_ VANTA_GUARDED_BY(mutex_);  // live runs are runs_[head_..]
  std::size_t head_ VANTA_GUARDED_BY(mutex_) = 0;
  std::size_t length_ VANTA_GUARDED_BY(mutex_) = 0;      // characters
  std::size_t live_bytes_ VANTA_GUARDED_BY(mutex_) = 0;  // bytes referenced by runs
  std::size_t caret_ VANTA_GUARDED_BY(mutex_) = 0;
  std::size_t sel_start_ VANTA_GUARDED_BY(mutex_) = 0;
  std::size_t sel_end_ VANTA_GUARDED_BY(mutex_) = 0;
  CharFormat caret_format_ VANTA_GUARDED_BY(mutex_);
  std::vector<FontSpec> fonts_ VANTA_GUARDED_BY(mutex_);
  bool auto_url_ VANTA_GUARDED_BY(mutex_) = true;
  bool scrolled_away_ VANTA_GUARDED_BY(mutex_) = false;
  uint64_t scroll_count_ VANTA_GUARDED_BY(mutex_) = 0;
  uint64_t generation_ VANTA_GUARDED_BY(mutex_) = 0;
  // Changes other than appending at the end and trimming the front.
  uint64_t edits_ VANTA_GUARDED_BY(mutex_) = 0;
  uint64_t trimmed_total_ VANTA_GUARDED_BY(mutex_) = 0;  // characters ever trimmed from the front
};

// Characters in a byte string as the view counts them (line ends not folded).
std::size_t CountChars(std::string_view text);
// Byte offset of character `chars` in text (text.size() when past the end).
std::size_t ByteOffsetOfChar(std::string_view text, std::size_t chars);

}  // namespace vanta::output
