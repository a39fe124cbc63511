// libFuzzer entry for the cloud's replies: the reply parser and the member readers the walks use.
// Whatever the bytes, parsing ends without a crash; a document it accepts is nested no deeper than
// the limit, every member reads as a variant and converts or throws the conversion's error, and
// the compact text of the document is JSON again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/cloud/CloudClient.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using quor::fuzz::Check;
using quor::sync::Json;

// Reads a member every way the download reads one: as text, as an integer and as a money value.
void ReadEveryWay(const quor::Variant& v) {
  (void)v.ToString();
  try {
    (void)v.ToInt64();
  } catch (const std::exception&) {
  }
  try {
    (void)v.ToCurrency();
  } catch (const std::exception&) {
  }
  try {
    (void)v.ToDouble();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor::sync;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::optional<Json> reply = ParseCloudReply(in);
  if (!reply) return 0;

  // Every container, with its depth, without recursion.
  std::vector<std::pair<const Json*, size_t>> todo{{&*reply, 1}};
  while (!todo.empty()) {
    const auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node->is_object() && !node->is_array()) continue;
    Check(depth <= kCloudReplyMaxDepth);
    if (node->is_object()) {
      for (auto it = node->begin(); it != node->end(); ++it) ReadEveryWay(JsonMember(*node, it.key()));
      ReadEveryWay(JsonMember(*node, "id"));
    }
    for (const Json& child : *node) {
      ReadEveryWay(JsonValueToVariant(child));
      todo.emplace_back(&child, depth + 1);
    }
  }
  ReadEveryWay(JsonValueToVariant(*reply));

  const std::string text = CloudJsonText(*reply);
  Check(!Json::parse(text, nullptr, false).is_discarded());
  return 0;
}
