// A file-backed tree of keys with named values, standing in for the Windows registry (the socket
// dispatcher's settings key, COM class keys, the SQL Server setup key).
//
// Key paths are "\"-separated ("HKEY_LOCAL_MACHINE\\Software\\...\\Socket Server\\Settings");
// empty components are ignored, so a leading "\" is harmless. Key and value names compare
// without regard to (ASCII) case and keep the spelling they were created with. Values are texts
// or 32-bit integers; reading a text as an integer parses it (decimal) and reading an integer as
// a text gives its decimal form, so a value is readable whichever way it was written.
//
// Every change is written at once to the file (temporary file + rename, mode 0600). When that
// write fails the change is undone in memory and std::runtime_error ("Unable to write to <path>:
// <reason>") is thrown, so memory and file never disagree. All members are safe to call from any thread.
//
// File format, one line each, UTF-8:
//   [<key path>]                     one header per key, parents before children
//   <value name>=s:<text>  or  <value name>=d:<decimal>
// In names and texts the bytes "%", "\", "=", "[", "]", ";" and all control bytes are written
// as %XX, so any name or text round-trips. Lines that do not parse are ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quor {

class Registry {
 public:
  explicit Registry(std::filesystem::path file);  // loads if it exists; throws on unreadable file

  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The process-wide store: $QUOR_REGISTRY_FILE when set, else registry.dat in the program folder.
  static Registry& Machine();
  // The program folder, given by the program before it first uses the process-wide store; until
  // then the folder of the running executable.
  static void SetProgramFolder(std::filesystem::path folder);
  // The file of the process-wide store, whether or not it has been opened yet.
  static std::filesystem::path MachineFile();
  // Points the process-wide store at another file and reloads it (references stay valid).
  static void SetMachineFileForTesting(std::filesystem::path file);

  const std::filesystem::path& File() const { return file_; }

  bool KeyExists(std::string_view path) const;
  void CreateKey(std::string_view path);
  bool DeleteKey(std::string_view path);  // with its subkeys; false when absent
  std::vector<std::string> SubKeys(std::string_view path) const;
  std::vector<std::string> ValueNames(std::string_view path) const;

  std::optional<std::string> ReadString(std::string_view path, std::string_view name) const;
  void WriteString(std::string_view path, std::string_view name, std::string_view value);
  std::optional<int32_t> ReadInteger(std::string_view path, std::string_view name) const;
  void WriteInteger(std::string_view path, std::string_view name, int32_t value);
  bool DeleteValue(std::string_view path, std::string_view name);
  bool ValueExists(std::string_view path, std::string_view name) const;

 private:
  using Value = std::variant<std::string, int32_t>;
  struct NamedValue {
    std::string name;
    Value value;
  };
  struct Node {
    std::string name;
    std::map<std::string, Node> children;      // by folded name
    std::map<std::string, NamedValue> values;  // by folded name
  };

  const Node* FindNode(std::string_view path) const;
  Node* FindNode(std::string_view path);
  static void SetValue(Node& node, std::string_view name, Value value);
  Node& MakeNode(std::string_view path);
  void Load();
  void Persist(Node previous);  // writes the tree; on failure restores previous and throws
  std::string Serialize() const;
  void Reopen(std::filesystem::path file);

  mutable std::mutex lock_;
  std::filesystem::path file_;
  Node root_;
};

}  // namespace quor
