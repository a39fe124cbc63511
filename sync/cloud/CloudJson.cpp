// Reading the cloud's replies: the parser with its nesting limit, the values as variants, and the
// compact text of a reply part. Nothing here recurses over a reply, so no nesting the service
// sends can exhaust the stack.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/text/Text.h"
#include "sync/cloud/CloudClient.h"

namespace quor::sync {

namespace {

// Builds the document from the parser's events, refusing more nesting than the limit.
class ReplyBuilder {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit ReplyBuilder(Json& root) : root_(root) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(Json::number_integer_t v) { return Put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(v); }
  bool number_float(Json::number_float_t v, const string_t& text) {
    if (text.find_first_of("eE") != string_t::npos) return Put(v);
    return Put(Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kFixedPointSubtype));
  }
  bool string(string_t& v) { return Put(std::move(v)); }
  bool binary(binary_t& v) { return Put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <typename V>
  Json* Place(V&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(value));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(Json(std::forward<V>(value)));
      return &parent.back();
    }
    // A repeated member name keeps its first place and its last value, as the library's parser does.
    Json& slot = parent[key_];
    slot = Json(std::forward<V>(value));
    return &slot;
  }
  template <typename V>
  bool Put(V&& value) {
    Place(std::forward<V>(value));
    return true;
  }
  bool Open(Json container) {
    if (open_.size() >= kCloudReplyMaxDepth) return false;
    // The open containers are the last ones placed in their parents, which take nothing else while
    // they are open: the pointers stay valid.
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  string_t key_;
};

bool IsFixedPoint(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kFixedPointSubtype;
}

std::string FixedPointText(const Json& value) {
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

Variant FixedPointValue(const std::string& text) {
  const size_t dot = text.find('.');
  const size_t decimals = dot == std::string::npos ? 0 : text.size() - dot - 1;
  if (decimals <= 4) {
    try {
      return Variant(Variant(text).ToCurrency());
    } catch (const std::exception&) {
      // Beyond the Currency range: the nearest double.
    }
  }
  return Variant(std::strtod(text.c_str(), nullptr));
}

void AppendScalar(std::string& out, const Json& value) {
  if (IsFixedPoint(value)) {
    out += FixedPointText(value);
  } else if (value.is_binary()) {
    out += "null";
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::optional<Json> ParseCloudReply(std::string_view body) {
  // The service answers in code page 936; a guess by validity would misread short Chinese texts
  // whose bytes happen to form UTF-8 as well.
  const std::string text = GbkToUtf8(body);
  Json root;
  ReplyBuilder builder(root);
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  return root;
}

std::string CloudJsonText(const Json& value) {
  struct Open {
    const Json* node;
    Json::const_iterator next;
    bool first;
  };
  std::string out;
  std::vector<Open> open;
  auto enter = [&](const Json& v) {
    if (v.is_object() || v.is_array()) {
      out.push_back(v.is_object() ? '{' : '[');
      open.push_back({&v, v.cbegin(), true});
    } else {
      AppendScalar(out, v);
    }
  };
  enter(value);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.node->cend()) {
      out.push_back(top.node->is_object() ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    if (top.node->is_object()) {
      out += Json(top.next.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
      out.push_back(':');
    }
    const Json& child = *top.next;
    ++top.next;
    enter(child);  // may grow the stack: top is not used after this
  }
  return out;
}

Variant JsonValueToVariant(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return Variant(std::string());
    case Json::value_t::number_integer:
      return Variant(value.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const uint64_t u = value.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return Variant(static_cast<int64_t>(u));
      return Variant::FromUInt64(u);
    }
    case Json::value_t::number_float:
      return Variant(value.get<double>());
    case Json::value_t::boolean:
      return Variant(value.get<bool>());
    case Json::value_t::string:
      return Variant(value.get<std::string>());
    case Json::value_t::binary:
      return IsFixedPoint(value) ? FixedPointValue(FixedPointText(value)) : Variant(std::string());
    default:
      return Variant(CloudJsonText(value));
  }
}

Variant JsonMember(const Json& row, std::string_view name) {
  if (!row.is_object()) return Variant(std::string());
  auto it = row.find(name);
  if (it == row.end()) return Variant(std::string());
  return JsonValueToVariant(*it);
}

}  // namespace quor::sync
