// "/load ": a skin or a script package from a file. A file whose name contains "SKI" or "ski" is
// applied as a skin (output/skin.h); any other file is installed as a script package
// (script/packages.h).
#pragma once
#include <string>
#include <string_view>

namespace vanta::script {

// What "/load " did with a file name as typed.
enum class LoadKind { kSkin, kPackage };
struct LoadResult {
  bool ok = false;
  LoadKind kind = LoadKind::kPackage;
  std::string path;     // the file as resolved
  std::string message;  // what to tell the user
};

// Loads the file `name`: relative names are relative to the program directory; surrounding double
// quotes are dropped; a name with control bytes, or one that names no regular file, is refused with
// an error and nothing read.
LoadResult LoadFile(std::string_view name);

// The command: the rest of the line from token 1 is the file. Without a name: not handled.
int LoadCommand(std::string_view line, int server_window, int context_window);

// Binds "/load " to the interpreter.
void InstallLoadCommand();

}  // namespace vanta::script
