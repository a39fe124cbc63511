// The steps of the stored-procedure calling convention, one function each, so that the generic
// runner and the shared save routines (which are handed a component by their caller) run exactly the
// same steps. Every failure is an exception; callers let it end the operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/core/Operation.h"
#include "platform/db/Database.h"
#include "platform/variant/Variant.h"

namespace quor::appserver::frame {

// Close, clear the parameter list, set the procedure text exactly as given, refresh the list (return
// parameter first): the connection's kept description where values are set by name, the server's
// own with Description::Fresh for callers that set them by position.
void PrepareProc(db::StoredProc& proc, const std::string& procedure,
                 db::Description how = db::Description::Kept);

// Sets a parameter by name (case ignored); "Parameter '@X' not found" when the list lacks it.
void SetParam(db::StoredProc& proc, std::string_view name, Variant value);

// Runs without keeping rows; outputs and the return value land in the parameter list.
void Execute(db::StoredProc& proc);

// The value a parameter holds after the run, unchanged.
Variant ReadParam(const db::StoredProc& proc, std::string_view name);
// The first parameter of the refreshed list (the return parameter), unchanged.
Variant ReadFirstParam(const db::StoredProc& proc);

// Conversions of results: Empty gives 0 / 0.0 / ""; Null fails with "Could not convert variant of
// type (Null) into type (Integer)" (Double, OleStr); Variant passes everything through.
Variant ConvertResult(const Variant& value, ArgType as);
int32_t ReadInteger(const db::StoredProc& proc, std::string_view name);
double ReadReal(const db::StoredProc& proc, std::string_view name);
std::string ReadText(const db::StoredProc& proc, std::string_view name);
// The return value under returnValueName, as a 32-bit integer.
int32_t ReadReturnValue(const db::StoredProc& proc, std::string_view returnValueName);

// Insert-or-update mode: "U" when the mode as a 32-bit integer is not 0, "I" for 0.
Variant ModeText(const Variant& mode);

// A typed argument as the variant it is sent as (I4 a 32-bit integer, BSTR a text, R8 a double,
// BOOL a boolean, DATE a date); VARIANT unchanged.
Variant AsArgType(const Variant& value, ArgType type);

// The server's local date and time as "YYYY-MM-DD hh:nn:ss".
std::string LocalDateTimeText();

}  // namespace quor::appserver::frame
