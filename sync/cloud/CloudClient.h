// The wire side of the cloud business service: form posts over HTTP with a cookie store and time
// limits, the JSON replies, and the conversions between account-set rows and cloud rows.
//
// Every request is one POST of url-encoded form fields to the configured base address, its port
// and a fixed path; the reply is JSON. A transport failure, a reply status outside 200 to 299 and a
// reply that does not arrive within the time limit are all failures of the call with an error text;
// nothing here throws for them. So is a reply body beyond its size limit. Company keys and cookies
// travel in requests only and appear in no error text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/db/Database.h"
#include "platform/variant/Variant.h"

namespace quor::sync {

using Json = nlohmann::ordered_json;

// A reply body larger than this, unless set otherwise, fails its call.
inline constexpr size_t kCloudReplyDefaultMaxBytes = size_t{64} << 20;
// A reply nested deeper than this (arrays and objects within each other) is a bad reply.
inline constexpr size_t kCloudReplyMaxDepth = 64;

// Where the service is and how long a request may take.
struct CloudEndpoint {
  std::string baseAddress;  // scheme and host: "http://host" or "https://host"
  int port = 8080;
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds requestTimeout{60000};  // the whole exchange, reply included
  size_t replyMaxBytes = kCloudReplyDefaultMaxBytes;  // a longer body is cut off and fails the call
};

// The scheme and host of a base address, checked: "http" or "https", a host name or address
// (optionally "[v6]"), nothing else (no user, port, path, query, blanks). Empty when it is not.
std::string CheckedBaseAddress(std::string_view address);

using FormFields = std::vector<std::pair<std::string, std::string>>;

// name=value pairs joined by "&", names and values percent-encoded from their UTF-8 bytes; a field
// whose value is empty is left out entirely.
std::string EncodeFormFields(const FormFields& fields);

struct HttpOutcome {
  bool ok = false;
  // No connection, or no whole reply within the time limit: later requests would fare no better.
  bool unreachable = false;
  long status = 0;
  std::string error;  // empty when ok
  std::string body;
};

// One HTTP client with its own cookie store (cookies the service sets are sent back on later
// requests of the same client). Not thread-safe: one user at a time.
class CloudHttp {
 public:
  CloudHttp();
  ~CloudHttp();
  CloudHttp(const CloudHttp&) = delete;
  CloudHttp& operator=(const CloudHttp&) = delete;

  void SetEndpoint(CloudEndpoint endpoint);
  const CloudEndpoint& Endpoint() const { return endpoint_; }
  // While *flag is true a running request ends at once as a failure (the program is stopping).
  void SetAbortFlag(const std::atomic<bool>* flag) { abort_ = flag; }

  // POSTs the fields to base address + ":" + port + path with the headers the service expects:
  // Content-Type "application/x-www-form-urlencoded", User-Agent "Mozilla/5.0" and, when
  // cookieHeader is not empty, a Cookie header with that value besides the stored cookies. A
  // cookieHeader with a control character (a line break above all) fails before anything is sent.
  HttpOutcome Post(std::string_view path, const FormFields& fields, const std::string& cookieHeader);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  CloudEndpoint endpoint_;
  const std::atomic<bool>* abort_ = nullptr;
};

// A part of a checked reply: a view of its text, which the document it comes from keeps. Members
// and items are found by walking that text when they are asked for; values convert when read.
class CloudValue {
 public:
  // An empty array.
  CloudValue() : text_("[]") {}

  bool is_object() const { return !text_.empty() && text_.front() == '{'; }
  bool is_array() const { return !text_.empty() && text_.front() == '['; }
  // An object or array without members or items; anything else is not empty.
  bool empty() const;
  // The members of an object or the items of an array.
  size_t size() const;
  // A member of an object by name (a repeated name reads as its last value); none for anything
  // but an object.
  std::optional<CloudValue> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }
  // The text of the part as the cloud wrote it, in code page 936.
  std::string_view text() const { return text_; }

  // The items of an array, or the members' values of an object with their names.
  class Iterator;
  Iterator begin() const;
  Iterator end() const;

 private:
  friend class CloudDocument;
  explicit CloudValue(std::string_view text) : text_(text) {}
  std::string_view text_;
};

class CloudValue::Iterator {
 public:
  Iterator() = default;
  const CloudValue& operator*() const { return value_; }
  const CloudValue* operator->() const { return &value_; }
  Iterator& operator++();
  bool operator==(const Iterator& o) const {
    return text_.data() == o.text_.data() && text_.size() == o.text_.size() && pos_ == o.pos_;
  }
  // The member's name (objects only): as UTF-8 text, and as the cloud wrote it with its quotes.
  std::string name() const;
  std::string_view nameToken() const { return name_; }

 private:
  friend class CloudValue;
  explicit Iterator(std::string_view container);
  void Load();
  std::string_view text_;
  bool object_ = false;
  size_t pos_ = 0, next_ = 0;
  std::string_view name_;
  CloudValue value_;
};

inline CloudValue::Iterator CloudValue::begin() const {
  return is_object() || is_array() ? Iterator(text_) : Iterator();
}
inline CloudValue::Iterator CloudValue::end() const { return Iterator(); }

// A reply that passed its check: one JSON value, nested no deeper than kCloudReplyMaxDepth.
// Its views stay valid while the document lives and is not moved.
class CloudDocument {
 public:
  CloudValue Root() const;

 private:
  friend std::optional<CloudDocument> ParseCloudReply(std::string body);
  std::string text_;
};

// The reply body checked as JSON, read in code page 936 (the service's encoding); empty when it
// is no JSON text or nests deeper than kCloudReplyMaxDepth. The document keeps the body itself and
// nothing more.
std::optional<CloudDocument> ParseCloudReply(std::string body);

// A cloud value as a variant: null an empty text, an integer Int64 (UInt64 beyond its range), a
// number written with a fraction and no exponent ("12.50") Currency, exactly (Double when it has
// more than four decimals or lies beyond the Currency range), a number with an exponent Double, a
// boolean Boolean, a string its text, an object or array its compact JSON text.
Variant JsonValueToVariant(const CloudValue& value);
// A part as compact JSON text in UTF-8, numbers with a fraction as they were written. Written
// without recursion, whatever the nesting.
std::string CloudJsonText(const CloudValue& value);
// A member of a row object: as JsonValueToVariant; a missing member reads like null.
Variant JsonMember(const CloudValue& row, std::string_view name);

// Unix milliseconds to a date-time at the cloud's fixed offset of eight hours.
double UnixMsToDateTime(int64_t ms);
// A date-time of the server machine's local time to Unix milliseconds (its time-zone rules).
int64_t LocalDateTimeToUnixMs(double dateTime);

// Base64 of bytes, standard alphabet with padding, CR LF after every 76 characters of output.
std::string Base64Lines(const std::vector<uint8_t>& bytes);

// Rows in one batch at most.
inline constexpr size_t kCloudBatchRows = 1002;

// The next batch of rows as a compact JSON array, from record number resume (counted from 1):
// one object per row, one member per column in column order (identity columns left out). Money and
// other decimal values are written in fixed-point notation, never with an exponent. Answers true
// when the rows ran out; otherwise resume is the first record of the next batch. Text that is not
// valid UTF-8 throws the JSON writer's error.
bool DataSetToJSONRows(const db::Rowset& rows, size_t& resume, std::string& out);

}  // namespace quor::sync
