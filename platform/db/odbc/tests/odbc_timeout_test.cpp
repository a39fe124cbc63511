// Database servers that accept the connection and never answer, through both drivers the program
// uses: connecting ends with an error after about the login time limit instead of waiting forever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/db/odbc/OdbcDriver.h"
#include "tests/support/SilentEndpoint.h"

namespace quor::db {
namespace {

using namespace std::chrono_literals;

// Only keeps a connect that ignores its time limit from hanging the run.
constexpr auto kHangGuard = 60s;

struct Outcome {
  bool failed = false;
  std::string message;
};

// Connects on a thread of its own, so that a connect that never returns fails the test instead
// of hanging it (the thread is left behind then; the process ends anyway).
std::optional<Outcome> ConnectWithin(std::shared_ptr<OdbcDriver> driver, ConnectionProperties props) {
  auto done = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> result = done->get_future();
  std::thread([driver, props, done] {
    Outcome o;
    try {
      driver->Connect(props);
    } catch (const DbError& e) {
      o.failed = true;
      o.message = e.what();
    }
    done->set_value(o);
  }).detach();
  if (result.wait_for(kHangGuard) != std::future_status::ready) return std::nullopt;
  return result.get();
}

struct SilentCase {
  const char* name;
  // The connection string for the endpoint's port; empty: the SQL Server one built from the
  // properties (FreeTDS), as the program makes it.
  std::string (*connectionString)(int port);
};

const SilentCase kSilentCases[] = {
    {"PostgreSQL through psqlODBC",
     [](int port) {
       return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port) +
              ";Database=quor;UID=quor;PWD=quor";
     }},
    {"SQL Server through FreeTDS", [](int) { return std::string(); }},
};

TEST(OdbcSilentServerTest, ConnectingFailsWithAnErrorAfterTheLoginTimeLimit) {
  ::unsetenv(kOdbcConnectionEnv);  // the FreeTDS case must use the string built from the properties
  for (const SilentCase& c : kSilentCases) {
    SCOPED_TRACE(c.name);
    testing::SilentEndpoint server;
    const std::string cs = c.connectionString(server.Port());
    auto driver = std::make_shared<OdbcDriver>(cs.empty() ? std::nullopt : std::optional<std::string>(cs));
    ConnectionProperties props;
    props.dataSource = "127.0.0.1," + std::to_string(server.Port());
    props.initialCatalog = "master";
    props.userId = "sa";
    props.password = "secret";
    props.connectTimeoutSeconds = 2;
    const std::optional<Outcome> outcome = ConnectWithin(driver, props);
    ASSERT_TRUE(outcome.has_value()) << "the connect did not return";
    EXPECT_TRUE(outcome->failed);
    EXPECT_FALSE(outcome->message.empty());
    EXPECT_TRUE(server.WaitForAccepts(1, 0s)) << "the driver never reached the endpoint";
  }
}

}  // namespace
}  // namespace quor::db
