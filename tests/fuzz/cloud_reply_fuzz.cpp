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

#include "platform/text/Text.h"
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
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::optional<CloudDocument> reply = ParseCloudReply(in);
  if (!reply) return 0;
  // What the check accepts, the JSON library reads too, once in UTF-8.
  Check(Json::accept(quor::GbkToUtf8(in)));

  // Every container, with its depth, without recursion.
  std::vector<std::pair<CloudValue, size_t>> todo{{reply->Root(), 1}};
  while (!todo.empty()) {
    const auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node.is_object() && !node.is_array()) continue;
    Check(depth <= kCloudReplyMaxDepth);
    size_t items = 0;
    for (auto it = node.begin(); it != node.end(); ++it) {
      ++items;
      if (node.is_object()) {
        ReadEveryWay(JsonMember(node, it.name()));
      }
      ReadEveryWay(JsonValueToVariant(*it));
      todo.emplace_back(*it, depth + 1);
    }
    Check(node.empty() == (items == 0));
    if (node.is_object()) ReadEveryWay(JsonMember(node, "id"));
  }
  ReadEveryWay(JsonValueToVariant(reply->Root()));

  const std::string text = CloudJsonText(reply->Root());
  Check(!Json::parse(text, nullptr, false).is_discarded());
  return 0;
}
