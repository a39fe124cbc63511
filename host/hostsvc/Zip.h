// Zip archives as the update packages and the web client downloads use them: compression level 9,
// the paths stored with the entries, and the format's traditional (PKWARE) password encryption when
// a password is given. Entry names and the password travel as GBK bytes, the way the Windows
// clients write and read them; a name that GBK cannot hold is stored as UTF-8 with the UTF-8 flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace quor {

// Shows or clears the busy cursor. Called only on the main thread; none is installed without a UI.
using BusyCursorHook = void (*)(bool busy);
void SetBusyCursorHook(BusyCursorHook hook);  // nullptr removes it

// files: a folder ending in "\" or "/" (every file directly in it, no sub-folders), one file name,
// or names joined by ";" (an empty name among them makes the call fail). "\" is taken as "/".
// Names that match no file add nothing. Entries are named as given (with "/", without a leading
// "/", a drive letter, "." or ".." parts); a later name of the same entry replaces an earlier one.
// Relative names and a relative archive name are looked up below baseDir (empty: the working
// folder). The archive is replaced only when the whole pack succeeded. An empty password is none.
bool ZipFiles(std::string_view files, std::string_view zipName, std::string_view password,
              const std::filesystem::path& baseDir = {});

// What one archive may unpack at most: the sizes its entries declare, added up, and their number.
struct UnzipLimits {
  std::uint64_t maxTotalBytes = std::uint64_t{4} << 30;
  std::uint64_t maxEntries = 100000;
};

// An archive over the limits. Thrown before anything of it has been written.
class ZipLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Extracts every entry below folder (created when missing), recreating the stored folders and
// replacing existing files. Entries that would land outside the folder (absolute names, drive
// letters, "..", symbolic links, or a path through an existing symbolic link) are not written and
// make the answer false; so does an entry that fails to decrypt or decompress (a wrong password).
// The other entries are still extracted, and an entry is only put in place once it is whole, and
// never with more bytes than it declares. An archive over the limits throws ZipLimitError.
bool UnzipAll(std::string_view zipName, std::string_view folder, std::string_view password,
              const UnzipLimits& limits = UnzipLimits{});

}  // namespace quor
