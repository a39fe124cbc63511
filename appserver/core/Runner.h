// The generic runner: executes one catalog operation on one object, in the steps of the frame.
//
// Entry: typed arguments become variants of their type, out VARIANT arguments are emptied (or take
// their row's entry value), out BOOL arguments become false, other typed out arguments keep what the
// caller passed. Then close, clear, choose and set the procedure, refresh, set the parameters in the
// row's order, execute (unless the row says "not run"), read the results in the row's order. Any
// exception ends the operation where it happens: later results stay unwritten.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/core/Operation.h"
#include "platform/com/Dispatch.h"
#include "platform/db/Database.h"

namespace quor::appserver {

class TDataModuleServer;

// What a handler (and the declarative steps) see of one call.
class OperationContext {
 public:
  // inputs: the by-value copies of the input arguments, converted to their types.
  OperationContext(TDataModuleServer& self, const Operation& op, std::vector<com::Arg>& args, Variant& returnValue,
                   std::vector<Variant> inputs);

  TDataModuleServer& self;
  const Operation& op;

  // The current value of an argument (inputs as converted at entry, outputs as written so far).
  const Variant& Arg(std::string_view name) const;
  const Variant& Arg(int index) const;
  // Writes an out or in-out argument (or the retval), converted to its interface type.
  void SetOut(std::string_view name, const Variant& value);
  void SetOut(int index, const Variant& value);

  // The row's stored-procedure component; throws std::logic_error when the row names another kind.
  db::StoredProc& Proc() const;

  // Values for "@Name = custom" entries, set by a handler before RunFrame.
  std::map<std::string, Variant> custom;

  // The declarative part: choose, prepare, set, execute, read.
  void RunFrame();
  // The procedure text the row chooses for the current arguments.
  std::string ChooseProcedure() const;

 private:
  std::vector<com::Arg>& args_;
  Variant& returnValue_;
  std::vector<Variant> inputs_;  // indexed like op.args; used for In arguments only
};

// Runs one call of op on self: entry conversions, then the handler or the declarative frame.
void RunOperation(TDataModuleServer& self, const Operation& op, std::vector<com::Arg>& args, Variant& returnValue);

// Calls an interface operation of the same object in process and hands back its arguments as it left
// them; a failed call raises a com::ComError with the operation's own code and text.
std::vector<com::Arg> CallOperation(TDataModuleServer& self, std::string_view name, std::vector<com::Arg> args);

// Evaluates a row condition against the current arguments.
bool EvaluateCondition(const Condition& c, const OperationContext& ctx);

// Loose variant equality of the class library: Null equals nothing; a number and a text compare as
// numbers (a text that is no number fails with the conversion error); Empty counts as 0 or "".
bool LooseEquals(const Variant& value, const Variant& literal);

}  // namespace quor::appserver
