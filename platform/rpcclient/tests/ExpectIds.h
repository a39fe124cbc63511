// Resolving a list of names over the wire, as a client that binds a whole interface does: one
// request for all of them, each answer checked against the id expected for its name.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rpcclient/RpcClient.h"

namespace quor::rpc::testing {

// expected: pairs of a name and its dispatch id. Wrap the call in ASSERT_NO_FATAL_FAILURE to stop
// the test when the answer has the wrong number of ids.
template <class NamedIds>
void ExpectIdsOfNames(RpcClient& client, uint32_t object, const NamedIds& expected) {
  std::vector<std::string> names;
  for (const auto& [name, id] : expected) names.emplace_back(name);
  const std::vector<int32_t> ids = client.GetIdsOfNames(object, names);
  ASSERT_EQ(ids.size(), names.size());
  std::size_t i = 0;
  for (const auto& [name, id] : expected) EXPECT_EQ(ids[i++], id) << name;
}

}  // namespace quor::rpc::testing
