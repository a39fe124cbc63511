// Helpers of the bill and record tests: procedures declared with a list of names, what a call set,
// and the process-wide switches put back after each test.
#pragma once

#include "appserver/catalog/Catalog.h"

#include <stdexcept>

#include <map>

#include <set>
#include <string>
#include <vector>

#include "appserver/core/tests/TestSupport.h"
#include "appserver/saves/tests/SaveProcs.h"
#include "host/startup/ProcessValues.h"

namespace quor::appserver::testing {

using Sent = std::vector<std::pair<std::string, Variant>>;

inline Variant I(int32_t v) { return Variant(v); }
inline Variant S(const char* v) { return Variant(v); }

inline const Operation& Op(std::string_view name) {
  const Operation* op = catalog::BuiltInCatalog()->Find(name);
  if (!op) throw std::logic_error("no operation " + std::string(name));
  return *op;
}

// Arguments for a call: inputs "v<position>" unless given, outputs by reference and empty unless given.
inline std::vector<com::Arg> ArgsFor(const Operation& op, const std::map<std::string, Variant>& given = {}) {
  std::vector<com::Arg> args;
  for (size_t i = 0; i < op.args.size(); ++i) {
    const Argument& a = op.args[i];
    if (a.direction == ArgDirection::RetVal) continue;
    auto it = given.find(a.name);
    if (a.direction == ArgDirection::In) {
      args.emplace_back(it != given.end() ? it->second : Variant("v" + std::to_string(i)));
    } else {
      args.push_back(com::Arg::Ref(it != given.end() ? it->second : Variant()));
    }
  }
  return args;
}

inline size_t Pos(const Operation& op, std::string_view name) {
  const int i = op.ArgIndex(name);
  if (i < 0) throw std::logic_error("no argument " + std::string(name));
  return static_cast<size_t>(i);
}


// The names of the parameters a call gave a value (anything but Empty), folded to lower case.
inline std::set<std::string> SetNames(const fake::RecordedCall& call) {
  std::set<std::string> out;
  for (const auto& p : call.params) {
    if (p.direction == db::ParamDirection::ReturnValue) continue;
    if (!p.value.IsEmpty()) out.insert(com::FoldName(p.name));
  }
  return out;
}

inline std::set<std::string> Folded(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(com::FoldName(n));
  return out;
}

// The upload switches as a fresh process has them, before and after each test.
class SwitchesScope {
 public:
  SwitchesScope() { Reset(); }
  ~SwitchesScope() { Reset(); }
  static void Set(bool useClientAutoSynchro, bool startAutoSynchro) {
    ProcessValues::Get().UseClientAutoSynchro = useClientAutoSynchro;
    ProcessValues::Get().StartAutoSynchro = startAutoSynchro;
  }

 private:
  static void Reset() { Set(true, false); }
};

// Statements that reached the upload table.
inline std::vector<fake::RecordedCall> QueueInserts(const fake::FakeDatabase& db) {
  std::vector<fake::RecordedCall> out;
  for (auto& c : db.Calls(fake::CallKind::Sql)) {
    if (c.target.find("[UploadAppServer]") != std::string::npos) out.push_back(c);
  }
  return out;
}

}  // namespace quor::appserver::testing
