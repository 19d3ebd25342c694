#include "script/aliases.h"

#include "commands/run_command.h"
#include "script/files.h"
#include "script/host.h"
#include "script/interpreter.h"
#include "script/records.h"
#include "output/strip_codes.h"
#include "text/ascii.h"
#include "text/escapes.h"
#include "text/trim.h"

namespace vanta::script {

bool ExpandAlias(std::string& text, int window) {
  if (text.empty() || text[0] != '/') return false;
  const auto aliases = Aliases();
  if (aliases->records.empty()) return false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
    const std::string_view line = std::string_view(text).substr(start, next - start);
    const std::string_view word = line.substr(0, line.find_first_of(" \r\n"));
    for (const AliasRecord& alias : aliases->records) {
      if (!text::EqualsNoCase(word, alias.name)) continue;
      // The first alias of that name decides.
      std::string path, script;
      if (ReadScript(&script, alias.name, kAliasScript, &path) <= 0 || script.empty()) return false;
      Host& host = GetHost();
      std::string result;
      // The line carries its bytes as escapes until it is run, and here it is: the alias's
      // arguments are its text (a peer's "it's" passed on by an event reads "it's", not its escape),
      // escaped again as the text of anyone's it may be.
      const std::string arguments = commands::DecodeLine(line);
      RunRequest run;
      run.window = window;
      run.script = script;
      run.arguments = arguments;
      run.source = ArgumentSource::kForeign;
      run.channel_window = host.Active();
      run.extra = path;
      run.result = &result;
      RunScript(run);
      if (result.size() > 2 * ScriptBufferSize()) result.resize(2 * ScriptBufferSize());
      text.replace(start, next - start, result);
      return true;
    }
    start = next;
  }
  return false;
}

bool NamesAlias(std::string_view line) {
  const std::string_view word = line.substr(0, line.find_first_of(" \r\n"));
  const auto aliases = Aliases();
  for (const AliasRecord& alias : aliases->records)
    if (text::EqualsNoCase(word, alias.name)) return true;
  return false;
}

void AliasHelp(std::vector<commands::HelpWord>& out) {
  const auto aliases = Aliases();
  for (const AliasRecord& alias : aliases->records) {
    std::string description = output::StripCodes(text::DecodeStoredText(alias.description));
    std::string_view rest = text::TrimBlanks(description);
    if (text::StartsWithNoCase(rest, alias.name) &&
        (rest.size() == alias.name.size() || rest[alias.name.size()] == ' '))
      rest = text::TrimBlanks(rest.substr(alias.name.size()));
    out.push_back({alias.name, std::string(rest)});
  }
}

}  // namespace vanta::script
