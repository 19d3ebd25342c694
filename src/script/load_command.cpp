/*
 * Implements "/load ". LoadFile cleans the typed name, picks skin or package from the base name,
 * and checks that the path is a regular file. It then applies the skin or installs the package,
 * and fills a LoadResult. LoadCommand reports that result's message in the ok or error colour.
 */
#include "script/load_command.h"

#include <sys/stat.h>

#include "commands/outgoing.h"
#include "commands/run_command.h"
#include "config/status_colours.h"
#include "output/skin.h"
#include "platform/paths.h"
#include "script/packages.h"
#include "text/trim.h"
#include "text/words.h"

namespace vanta::script {

LoadResult LoadFile(std::string_view name) {
  LoadResult r;
  // The name is cut at its first NUL, its line end is dropped and its blanks are trimmed before
  // the quotes are looked at, so ' "a b.vrc"\r\n' becomes a b.vrc.
  name = text::TrimBlanks(text::StripLineEnd(text::UpToNul(name)));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) {
      r.message = "/load: a file name has no control characters";
      return r;
    }
  }
  // This is checked after the quotes are removed, so a name of just two quotes ("") gets this
  // question rather than being resolved.
  if (name.empty()) {
    r.message = "/load: which file?";
    return r;
  }
  const std::string_view base = platform::BaseName(name);
  // Only the exact forms "SKI" and "ski" count: "MYSKIN.INI" and "myskin.ini" are skins, but
  // "MySkin.ini" is a package.
  r.kind = base.find("SKI") != std::string_view::npos || base.find("ski") != std::string_view::npos ? LoadKind::kSkin
                                                                                                     : LoadKind::kPackage;
  r.path = platform::ResolvePath(name);
  struct stat st{};
  // A missing path or a directory is refused here, before either loader reads anything.
  if (::stat(r.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    r.message = "/load: no such file: " + r.path;
    return r;
  }
  if (r.kind == LoadKind::kSkin) {
    const output::SkinResult s = output::ApplySkinFile(r.path);
    switch (s.error) {
      case output::SkinError::kNone:
        r.ok = true;
        r.message = "/load: skin " + r.path + " applied (" + std::to_string(s.keys) + " settings, " +
                    std::to_string(s.templates) + " templates)";
        break;
      case output::SkinError::kMissing: r.message = "/load: cannot read the skin " + r.path; break;
      case output::SkinError::kNotSkin:
        r.message = "/load: " + r.path + " is no skin (no section SkinAppear, Skins or Metrics)";
        break;
      case output::SkinError::kWriteFailed:
        r.message = "/load: the preferences could not be written; the skin was not applied";
        break;
    }
    return r;
  }
  // The package reports its own failures in a message box.
  r.ok = InstallPackage(r.path);
  r.message = r.ok ? "/load: script package " + r.path + " installed" : "/load: script package " + r.path + " not installed";
  return r;
}

int LoadCommand(std::string_view line, int server_window, int context_window) {
  const std::string name = text::RestFrom(line, 1);
  // An empty rest returns 0 (not handled). Any name, whether it loaded or not, returns 1 once it
  // has been reported.
  if (name.empty()) return 0;
  const LoadResult r = LoadFile(name);
  const auto& colours = config::Colours();
  commands::Report(context_window, server_window, r.message, r.ok ? colours.ok : colours.error);
  return 1;
}

void InstallLoadCommand() { commands::BindCommand("/load ", LoadCommand); }

}  // namespace vanta::script
