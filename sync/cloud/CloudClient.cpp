#include "sync/cloud/CloudClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/text/Text.h"

namespace quor::sync {

namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void PercentEncode(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// The reply body up to its limit; a longer one ends the transfer.
struct BodySink {
  CURL* curl;
  std::string* body;
  size_t limit;
  bool over = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  if (sink->body->empty()) {
    // Room for the told length at once: a body grown by doubling would be copied on the way and
    // hold up to twice its size while it is.
    curl_off_t told = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &told) == CURLE_OK && told > 0 &&
        static_cast<uint64_t>(told) <= sink->limit) {
      sink->body->reserve(static_cast<size_t>(told));
    }
  }
  if (n > sink->limit - sink->body->size()) {
    sink->over = true;
    return 0;  // anything but n aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(user);
  return flag && flag->load() ? 1 : 0;
}

}  // namespace

std::string CheckedBaseAddress(std::string_view address) {
  std::string_view rest;
  std::string scheme;
  if (address.starts_with("http://")) {
    scheme = "http://";
  } else if (address.starts_with("https://")) {
    scheme = "https://";
  } else {
    return {};
  }
  rest = address.substr(scheme.size());
  if (rest.ends_with("/")) rest.remove_suffix(1);
  if (rest.empty()) return {};
  if (rest.front() == '[') {
    if (rest.back() != ']' || rest.size() < 3) return {};
    for (char c : rest.substr(1, rest.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return {};
    }
  } else {
    for (char c : rest) {
      const auto u = static_cast<unsigned char>(c);
      if (!std::isalnum(u) && c != '-' && c != '.') return {};
    }
  }
  return scheme + std::string(rest);
}

std::string EncodeFormFields(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    if (!out.empty()) out.push_back('&');
    PercentEncode(out, name);
    out.push_back('=');
    PercentEncode(out, value);
  }
  return out;
}

struct CloudHttp::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

CloudHttp::CloudHttp() : handle_(std::make_unique<Handle>()) {
  GlobalInitOnce();
  handle_->curl = curl_easy_init();
  if (handle_->curl) {
    // An empty file name turns on the in-memory cookie store without reading any file.
    curl_easy_setopt(handle_->curl, CURLOPT_COOKIEFILE, "");
  }
}

CloudHttp::~CloudHttp() = default;

void CloudHttp::SetEndpoint(CloudEndpoint endpoint) { endpoint_ = std::move(endpoint); }

HttpOutcome CloudHttp::Post(std::string_view path, const FormFields& fields, const std::string& cookieHeader) {
  HttpOutcome out;
  CURL* curl = handle_->curl;
  if (!curl) {
    out.error = "HTTP client not available";
    return out;
  }
  const std::string base = CheckedBaseAddress(endpoint_.baseAddress);
  if (base.empty()) {
    out.error = "No valid cloud service address is set";
    out.unreachable = true;
    return out;
  }
  if (endpoint_.port <= 0 || endpoint_.port > 65535) {
    out.error = "No valid cloud service port is set";
    out.unreachable = true;
    return out;
  }
  // A line break would end the header and start one of its own; the value stays out of the text.
  if (HasControlChar(cookieHeader)) {
    out.error = "The request's cookie holds a control character";
    return out;
  }
  const std::string url = base + ":" + std::to_string(endpoint_.port) + std::string(path);
  const std::string body = EncodeFormFields(fields);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
  curl_easy_setopt(curl, CURLOPT_COOKIE, cookieHeader.empty() ? nullptr : cookieHeader.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(endpoint_.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint_.requestTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  BodySink sink{curl, &out.body, endpoint_.replyMaxBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // A declared length beyond the limit fails before any of the body is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(endpoint_.replyMaxBytes));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortCheck);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort_));

  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);

  if (rc != CURLE_OK) {
    // The URL holds nothing secret; curl's texts name the host and the failure only.
    out.error = curl_easy_strerror(rc);
    if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
      out.error = "The cloud's reply is larger than " + std::to_string(endpoint_.replyMaxBytes) + " bytes";
    }
    out.unreachable = rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT ||
                      rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR ||
                      rc == CURLE_SEND_ERROR || rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_PARTIAL_FILE;
    out.body.clear();
    return out;
  }
  // Redirects are not followed, so a reply other than 2xx never carries the call's answer.
  if (out.status < 200 || out.status >= 300) {
    out.error = "HTTP/1.1 " + std::to_string(out.status);
    out.body.clear();
    return out;
  }
  out.ok = true;
  return out;
}

double UnixMsToDateTime(int64_t ms) {
  constexpr double kMsPerDay = 86400000.0;
  // 1970-01-01 08:00:00 as a day number.
  const double origin = 25569.0 + 8.0 / 24.0;
  return origin + static_cast<double>(ms) / kMsPerDay;
}

int64_t LocalDateTimeToUnixMs(double dateTime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(dateTime, y, mo, d);
  DecodeTime(dateTime, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return static_cast<int64_t>(t) * 1000 + ms;
}

std::string Base64Lines(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t lineLength = 0;
  auto put = [&](char c) {
    if (lineLength == 76) {
      out += "\r\n";
      lineLength = 0;
    }
    out.push_back(c);
    ++lineLength;
  };
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    put(kAlphabet[(n >> 6) & 63]);
    put(kAlphabet[n & 63]);
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint32_t{bytes[i]} << 16;
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    put('=');
    put('=');
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    put(kAlphabet[(n >> 6) & 63]);
    put('=');
  }
  return out;
}

namespace {

// Unbounded text columns (declared size 0 or beyond the longest bounded one) keep their line breaks.
bool IsMemoColumn(const db::Column& c) { return c.size <= 0 || c.size > 8000; }

// A double in fixed-point notation, the shortest that reads back as the same value; whole values
// keep a ".0", which marks the number as a decimal one on the wire.
void AppendFixedDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[400];  // the longest fixed form of a double has 309 digits before the point
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::string_view text(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  out += text;
  if (text.find('.') == std::string_view::npos) out += ".0";
}

// A money value exactly, at least one decimal, trailing zeros dropped: 12.5000 is "12.5".
void AppendCurrency(std::string& out, Currency c) {
  const bool negative = c.scaled < 0;
  const uint64_t mag = negative ? uint64_t(0) - static_cast<uint64_t>(c.scaled) : static_cast<uint64_t>(c.scaled);
  std::string fraction = std::to_string(mag % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  if (negative) out.push_back('-');
  out += std::to_string(mag / 10000);
  out.push_back('.');
  out += fraction;
}

// A text as a JSON string; text that is not valid UTF-8 throws the writer's error.
void AppendString(std::string& out, const std::string& text) { out += Json(text).dump(); }

void AppendCell(std::string& out, const db::Column& column, const Variant& v) {
  if (v.IsNull()) {
    out += "null";
    return;
  }
  if (v.type() == (VarType::Array | VarType::Byte)) {
    AppendString(out, Base64Lines(v.Bytes()));
    return;
  }
  switch (v.type()) {
    case VarType::Empty:
      out += "null";
      return;
    case VarType::Date:
      out += std::to_string(LocalDateTimeToUnixMs(v.ToDate()));
      return;
    case VarType::OleStr: {
      std::string text = v.ToString();
      if (column.type == VarType::OleStr && !IsMemoColumn(column)) {
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
      }
      AppendString(out, text);
      return;
    }
    case VarType::Boolean:
      out += v.ToBool() ? "true" : "false";
      return;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::Int64:
      out += std::to_string(v.ToInt64());
      return;
    case VarType::UInt64:
      out += std::to_string(v.ToUInt64());
      return;
    case VarType::Single:
    case VarType::Double:
      AppendFixedDouble(out, v.ToDouble());
      return;
    case VarType::Currency:
      AppendCurrency(out, v.ToCurrency());
      return;
    default:
      AppendString(out, v.ToString());
      return;
  }
}

// The members of a row object: the columns but the identity ones, each name once, in the place of
// its first column and with the value of its last (as an object filled column by column has).
std::vector<std::pair<std::string, size_t>> RowMembers(const db::Rowset& rows) {
  std::vector<std::pair<std::string, size_t>> members;
  for (size_t c = 0; c < rows.columns.size(); ++c) {
    // The cloud numbers its own rows.
    if (rows.columns[c].autoIncrement) continue;
    auto same = std::find_if(members.begin(), members.end(),
                             [&](const auto& m) { return m.first == rows.columns[c].name; });
    if (same != members.end()) {
      same->second = c;
    } else {
      members.emplace_back(rows.columns[c].name, c);
    }
  }
  return members;
}

}  // namespace

bool DataSetToJSONRows(const db::Rowset& rows, size_t& resume, std::string& out) {
  const auto members = RowMembers(rows);
  std::string text = "[";
  bool complete = true;
  size_t packed = 0;
  size_t index = resume == 0 ? 0 : resume - 1;
  for (; index < rows.rows.size(); ++index) {
    const auto& cells = rows.rows[index];
    if (packed > 0) text.push_back(',');
    text.push_back('{');
    bool first = true;
    for (const auto& [name, c] : members) {
      if (c >= cells.size()) continue;
      if (!first) text.push_back(',');
      first = false;
      AppendString(text, name);
      text.push_back(':');
      AppendCell(text, rows.columns[c], cells[c]);
    }
    text.push_back('}');
    ++packed;
    if (packed == kCloudBatchRows && index + 1 < rows.rows.size()) {
      resume = index + 2;
      complete = false;
      break;
    }
  }
  text.push_back(']');
  out = std::move(text);
  return complete;
}

}  // namespace quor::sync
