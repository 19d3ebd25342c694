#include "config/ini_store.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <unordered_map>

#include "config/file_problems.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/mutex.h"
#include "text/ascii.h"

namespace vanta::config {

namespace ini = platform::ini;

namespace {

using text::EqualsNoCase;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The scrambler's key; each byte is mixed with the key, its position and the previous output byte.
constexpr std::array<uint8_t, 11> kKey = {0x56, 0xA3, 0x1D, 0x7E, 0xC4, 0x39, 0x92, 0x05, 0xE8, 0x6B, 0x2F};

uint8_t Mask(std::size_t i, uint8_t prev) {
  return static_cast<uint8_t>(kKey[i % kKey.size()] ^ static_cast<uint8_t>(i * 73 + 19) ^ prev);
}

std::string Base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 | static_cast<uint8_t>(in[i + 2]);
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += i + 1 < in.size() ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict: length a multiple of 4, padding only at the end, unused bits zero.
bool Base64Decode(std::string_view in, std::string* out) {
  out->clear();
  if (in.size() % 4 != 0) return false;
  out->reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int pad = 0;
    if (last) pad = (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=');
    int v[4];
    for (int k = 0; k < 4; ++k) {
      if (k >= 4 - pad) { v[k] = 0; continue; }
      v[k] = Base64Value(in[i + static_cast<std::size_t>(k)]);
      if (v[k] < 0) return false;
    }
    uint32_t w = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                 static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
    if ((pad == 1 && (w & 0xFF)) || (pad == 2 && (w & 0xFFFF))) return false;
    out->push_back(static_cast<char>(w >> 16));
    if (pad < 2) out->push_back(static_cast<char>(w >> 8 & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(w & 0xFF));
  }
  return true;
}

std::string NameKey(int n) { return "Name" + std::to_string(n); }

}  // namespace

std::string EncodeLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      const char pair = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == pair) ++i;
      out += "\xFF\xFF";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xFF) {
      out += "\r\n";
      ++i;  // the byte after FF belongs to the break
    } else {
      out += text[i];
    }
  }
  return out;
}

bool WriteMultiLine(std::string_view path, std::string_view section, std::string_view key, std::string_view text) {
  return ini::WriteString(path, section, key, EncodeLines(text));
}

std::string ReadMultiLine(std::string_view path, std::string_view section, std::string_view key,
                          std::string_view def, std::size_t cap) {
  return DecodeLines(ini::ReadString(path, section, key, EncodeLines(def), cap));
}

std::string Scramble(std::string_view secret) {
  if (secret.empty()) return "";
  std::string mixed(secret.size(), '\0');
  uint8_t prev = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    prev = static_cast<uint8_t>(static_cast<uint8_t>(secret[i]) ^ Mask(i, prev));
    mixed[i] = static_cast<char>(prev);
  }
  return Base64Encode(mixed);
}

bool Unscramble(std::string_view stored, std::string* out) {
  std::string mixed;
  if (!Base64Decode(stored, &mixed)) {
    out->clear();
    return false;
  }
  out->assign(mixed.size(), '\0');
  uint8_t prev = 0;
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    const auto c = static_cast<uint8_t>(mixed[i]);
    (*out)[i] = static_cast<char>(c ^ Mask(i, prev));
    prev = c;
  }
  return true;
}

std::string Unscramble(std::string_view stored) {
  std::string out;
  Unscramble(stored, &out);
  return out;
}

bool WriteSecret(std::string_view path, std::string_view section, std::string_view key, std::string_view secret) {
  return ini::WriteString(path, section, key, Scramble(secret));
}

std::string ReadSecret(std::string_view path, std::string_view section, std::string_view key) {
  // A scrambled value of a 1000-byte buffer's worth of Base64 holds at most 748 bytes.
  return Unscramble(ini::ReadString(path, section, key, "", kValueCap));
}

bool ValidRecordName(std::string_view name) {
  if (name.empty() || name.size() > kRecordNameMax) return false;
  for (char c : name)
    if (c == ']' || c == '\r' || c == '\n' || c == '\0') return false;
  // The INI reader trims values and section names: a name with surrounding blanks would not read back.
  return name.front() != ' ' && name.front() != '\t' && name.back() != ' ' && name.back() != '\t';
}

namespace {

// The number k of a key spelled "Name<k>" (any case, k written without leading zeros), else 0.
int NameKeyNumber(std::string_view key) {
  if (key.size() < 5 || key.size() > 14 || !EqualsNoCase(key.substr(0, 4), "Name") || key[4] == '0') return 0;
  long long k = 0;
  for (char c : key.substr(4)) {
    if (c < '0' || c > '9') return 0;
    k = k * 10 + (c - '0');
  }
  return k > kMaxRecords ? 0 : static_cast<int>(k);
}

// The list's non-empty names by number 1..count, as the name keys read one by one would give them,
// taken from one look at "Contents": a damaged count of 100000 costs no more than the keys there.
std::map<int, std::string> ListNames(std::string_view path, int count) {
  std::map<int, std::string> names;
  for (auto& [key, value] : ini::SectionEntries(path, "Contents")) {
    const int k = NameKeyNumber(key);
    if (k < 1 || k > count || value.empty()) continue;
    if (value.size() > kRecordNameMax) value.resize(kRecordNameMax);
    names.emplace(k, std::move(value));
  }
  return names;
}

int FindIn(const std::map<int, std::string>& names, std::string_view name) {
  if (name.empty()) return 0;  // an empty name is never a record
  for (const auto& [k, n] : names)
    if (EqualsNoCase(n, name)) return k;
  return 0;
}

// A list's names as ListNames gives them, with the number of each name (folded) for look-ups. Kept per
// file until the file changes, so a page that reads every record by its name makes one pass over the
// list, not one per record.
struct ListIndex {
  std::uint64_t version = 0;
  std::map<int, std::string> names;
  std::unordered_map<std::string, int> numbers;  // folded name -> its first number
};

constexpr std::size_t kMaxIndexedLists = 32;
platform::Mutex g_index_mutex;  // a leaf: held only to look at or replace the map
std::unordered_map<std::string, std::shared_ptr<const ListIndex>> g_indexes VANTA_GUARDED_BY(g_index_mutex);

std::shared_ptr<const ListIndex> IndexOf(std::string_view path) {
  // Taken before the list is read: a list read after a later change is kept under the older version
  // and read again at the next look, never the other way round.
  const std::uint64_t version = ini::Version(path);
  const std::string key(path);
  {
    platform::MutexLock lock(g_index_mutex);
    auto it = g_indexes.find(key);
    if (it != g_indexes.end() && it->second->version == version) return it->second;
  }
  auto index = std::make_shared<ListIndex>();
  index->version = version;
  index->names = ListNames(path, ListCount(path));
  index->numbers.reserve(index->names.size());
  for (const auto& [k, n] : index->names) index->numbers.try_emplace(text::LowerAscii(n), k);
  platform::MutexLock lock(g_index_mutex);
  if (g_indexes.size() >= kMaxIndexedLists && g_indexes.find(key) == g_indexes.end()) g_indexes.clear();
  g_indexes[key] = index;
  return index;
}

}  // namespace

// The count "Num" holds, taken as it stands while it is a number 0..kMaxRecords and no name key is
// numbered above it. Otherwise it is damaged (an add would write past the records, or names that are
// there would drop out of the list): the highest name key there is the count, it is written back
// unless another edit changed "Num" meanwhile, and the user is told once.
int ListCount(std::string_view path) {
  constexpr int kBad = -1;
  const int stored = ini::ReadInt(path, "Contents", "Num", kBad);
  int highest = 0;
  bool has_num = false;
  for (const auto& [key, value] : ini::SectionEntries(path, "Contents")) {
    if (EqualsNoCase(key, "Num")) has_num = true;
    const int k = NameKeyNumber(key);
    if (k > highest && !value.empty()) highest = k;
  }
  if (!has_num && highest == 0) return 0;
  if (stored >= 0 && stored <= kMaxRecords && stored >= highest) return stored;
  const std::optional<std::string> seen =
      has_num ? std::optional<std::string>(ini::ReadString(path, "Contents", "Num", "", 100)) : std::nullopt;
  const bool repaired = ini::UpdateKeys(path, "Contents", {"Num"}, [&](const std::vector<std::optional<std::string>>& now) {
    if (now[0] != seen) return std::vector<ini::KeyEdit>{};
    return std::vector<ini::KeyEdit>{{"Num", std::to_string(highest)}};
  });
  const std::string shown = seen ? "\"Num=" + *seen + "\"" : std::string("no \"Num\"");
  SayFileProblem("record count " + platform::ResolvePath(path),
                 "\"" + std::string(path) + "\": the record count (" + shown + ") was damaged; " +
                     std::to_string(highest) + " records were found" +
                     (repaired ? " and the count was repaired." : ", but the file could not be written."));
  return highest;
}

int ListFind(std::string_view path, std::string_view name) {
  if (name.empty()) return 0;  // an empty name is never a record
  const auto index = IndexOf(path);
  auto it = index->numbers.find(text::LowerAscii(name));
  return it == index->numbers.end() ? 0 : it->second;
}

std::vector<ini::KeyEdit> ListAddEdits(std::string_view path, std::string_view name) {
  const int num = ListCount(path);
  if (num >= kMaxRecords) return {};  // a name numbered past the limit would never be read
  return {{"Num", std::to_string(num + 1)}, {NameKey(num + 1), std::string(name)}};
}

ListResult ListAdd(std::string_view path, std::string_view name,
                   const std::vector<std::pair<std::string, std::string>>& first_keys) {
  if (!ValidRecordName(name)) return {ListStatus::kInvalidName};
  std::vector<ini::SectionEdits> sections{{"Contents", ListAddEdits(path, name)}, {std::string(name), {}}};
  if (sections[0].edits.empty()) return {ListStatus::kWriteFailed};
  for (const auto& [k, v] : first_keys) sections[1].edits.push_back({k, v});
  if (sections[1].edits.empty()) sections.pop_back();
  // The name, the count and the record's first keys in one rewrite: a kill never leaves a listed name
  // without its keys.
  return {ini::WriteKeysInSections(path, sections) ? ListStatus::kDone : ListStatus::kWriteFailed};
}

ListResult ListDelete(std::string_view path, std::string_view name) {
  const int num = ListCount(path);
  std::map<int, std::string> names = ListNames(path, num);
  const int k = FindIn(names, name);
  if (k == 0) return {ListStatus::kNotListed};
  names.erase(k);
  // The name key goes, "Num" is lowered and the gap is closed in one rewrite of the file: each empty
  // number takes the name after it, which then leaves a gap for the next, so every name after the
  // first empty number moves down by one. Names already close up to the gap stay; a count larger than
  // the names (a damaged file) costs nothing for the numbers without a name. A moved name's old key is
  // dropped only when no name moves into it.
  std::vector<ini::KeyEdit> edits{{NameKey(k), std::nullopt}, {"Num", std::to_string(num - 1)}};
  int gap = 1;  // the first number without a name
  for (const auto& entry : names) {
    if (entry.first != gap) break;
    ++gap;
  }
  for (auto& [j, n] : names) {
    if (j < gap) continue;
    edits.push_back({NameKey(j - 1), std::move(n)});
    if (!names.count(j + 1)) edits.push_back({NameKey(j), std::nullopt});
  }
  // The list first, then the record: an interruption in between leaves an unlisted section, never a
  // listed name without its keys, and a list that could not be written keeps the record whole.
  if (!ini::WriteKeys(path, "Contents", edits)) return {ListStatus::kWriteFailed};
  ini::DeleteSection(path, name);
  return {ListStatus::kDone};
}

ListResult ListRename(std::string_view path, std::string_view old_name, std::string_view new_name) {
  if (!ValidRecordName(new_name)) return {ListStatus::kInvalidName};
  const int k = ListFind(path, old_name);
  if (k == 0) return {ListStatus::kNotListed};
  const bool same_section = EqualsNoCase(old_name, new_name);
  const int other = ListFind(path, new_name);
  if (!same_section && other != 0) return {ListStatus::kNameTaken};  // would merge into another record's section
  const std::string lines = ini::ReadSectionText(path, old_name, kLongValueCap);
  if (same_section) {
    ini::DeleteSection(path, old_name);
    if (!lines.empty() && !ini::WriteSectionText(path, new_name, lines)) return {ListStatus::kWriteFailed};
    return {ini::WriteString(path, "Contents", NameKey(k), new_name) ? ListStatus::kDone : ListStatus::kWriteFailed};
  }
  // The new section is written before the old one goes, so an interruption never loses the keys.
  if (!lines.empty() && !ini::WriteSectionText(path, new_name, lines)) return {ListStatus::kWriteFailed};
  if (!ini::WriteString(path, "Contents", NameKey(k), new_name)) return {ListStatus::kWriteFailed};
  ini::DeleteSection(path, old_name);
  return {ListStatus::kDone};
}

std::vector<std::string> ListEnumerate(std::string_view path) {
  const auto index = IndexOf(path);
  std::vector<std::string> out;
  out.reserve(index->names.size());
  for (const auto& [k, n] : index->names) out.push_back(n);
  return out;
}

}  // namespace vanta::config
