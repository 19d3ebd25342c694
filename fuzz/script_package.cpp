// Script packages from any bytes, installed in a private program directory: no crash, no hang, every
// length checked, and the extracted temporary files gone afterwards.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "quiet_program.h"
#include "script/host.h"
#include "script/packages.h"

using namespace vanta::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = vanta_fuzz::QuietProgramDir("script_package");
  static int runs = 0;
  if (dir.empty() || size > 65536) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Package package;
  const PackageError parsed = ParsePackage(bytes, &package);
  const PackageInstall result = InstallPackageBytes(bytes);
  if (result.error != parsed) std::abort();
  if (package.files.size() > static_cast<std::size_t>(kMaxPackageFiles)) std::abort();
  // No extracted file is left behind.
  if (DIR* d = opendir((dir + "/DYN").c_str())) {
    while (auto* e = readdir(d))
      if (std::string_view(e->d_name).substr(0, 3) == "PKG") std::abort();
    closedir(d);
  }
  if (++runs % 200 == 0) {
    for (const char* sub : {"/SCRIPTS", "/USERS"})
      nftw((dir + sub).c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  return 0;
}
