// Cloud replies at their limits, run by hand: the peak memory of fetching and reading replies built
// to be costly at the default size cap (many small values, empty containers, long texts, objects,
// one row of many members, deep nesting), and the time and memory of a goods fetch of 100,000
// rows as the service writes them. Each case runs in a child process of its own, which serves the
// reply from memory on 127.0.0.1 and fetches it with the cloud client: memory is the rise of the
// child's peak resident size (VmHWM, reset once the reply to serve is built) while the reply is
// received, checked and every row's members are read as the download reads them.
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ProcessMemory.h"
#include "platform/text/Text.h"
#include "sync/cloud/CloudClient.h"

using namespace quor;
using namespace quor::sync;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ResetPeak;
using bench::StatusField;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An array of items up to the cap: as many as fit.
std::string Repeated(const std::string& item, size_t cap = kCloudReplyDefaultMaxBytes) {
  std::string body = "[";
  body.reserve(cap);
  while (body.size() + item.size() + 2 <= cap) {
    if (body.size() > 1) body.push_back(',');
    body += item;
  }
  body.push_back(']');
  return body;
}

// One goods row as the service writes it (in code page 936), its id and number counted.
std::string GoodsRow(int i) {
  const std::string n = std::to_string(i);
  return Utf8ToGbk("{\"id\":" + std::to_string(100000 + i) + ",\"cid\":7,\"SelfID\":\"" + n +
                   "\",\"ParentID\":\"00001\",\"name\":\"雪花啤酒勇闯天涯500毫升" + n + "\",\"goods_sn\":\"XH-500-" + n +
                   "\",\"factory_price\":3.5,\"trade_price\":4.25,\"retail_price_area\":5.0,\"unit\":\"瓶\","
                   "\"bland_id\":1,\"bar_code\":\"690123456" + n +
                   "\",\"optimistic_lock_version\":0,\"show_order\":" + n +
                   ",\"goods_name_py\":\"XHPJYCTY\",\"costing_mode\":0,\"ColorGroupID\":\"00001\","
                   "\"SizeGroupID\":\"00001\",\"is_on_sale\":1,\"operator\":3,\"number\":120.0,\"Cost_Price\":3.4567,"
                   "\"imagine\":\"http://img.example.com/goods/" + n +
                   ".png\",\"create_time\":1700000000000,\"update_time\":1700000000000}");
}

std::string Goods(int rows) {
  std::string body = "[";
  for (int i = 0; i < rows; ++i) {
    if (i) body.push_back(',');
    body += GoodsRow(i);
  }
  body.push_back(']');
  return body;
}

// The members the goods download reads of each row.
const char* kGoodsMembers[] = {"id",   "name",   "goods_sn",     "bar_code",     "factory_price", "trade_price",
                               "retail_price_area", "unit", "imagine", "ColorGroupID", "SizeGroupID"};

struct Case {
  const char* label;
  std::function<std::string()> body;
  bool goods = false;
};

// In the child: serves the body, fetches it, checks it and reads every row; prints one line.
int RunCase(const Case& c) {
  const std::string body = c.body();
  httplib::Server server;
  server.Post("/business/KEY266", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/json",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min<size_t>(length, 1 << 20));
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  CloudHttp http;
  http.SetEndpoint(CloudEndpoint{"http://127.0.0.1", port, std::chrono::seconds(10), std::chrono::seconds(300)});
  ResetPeak();
  const long base = StatusField("VmHWM");
  const auto t0 = Clock::now();
  HttpOutcome out = http.Post("/business/KEY266", {{"tableName", "tb_goods_info"}, {"CID", "7"}}, "");
  const auto t1 = Clock::now();
  const size_t bytes = out.body.size();
  const std::optional<CloudDocument> doc = out.ok ? ParseCloudReply(std::move(out.body)) : std::nullopt;
  const auto t2 = Clock::now();
  size_t rows = 0, textBytes = 0;
  if (doc) {
    for (const CloudValue& row : doc->Root()) {
      ++rows;
      if (c.goods) {
        for (const char* m : kGoodsMembers) textBytes += JsonMember(row, m).ToString().size();
      } else {
        textBytes += JsonMember(row, "id").ToString().size() + JsonMember(row, "name").ToString().size();
      }
    }
  }
  const auto t3 = Clock::now();
  const long peak = StatusField("VmHWM");
  std::printf("%-34s %6.1f MiB %s %9zu rows  peak rise %7.1f MiB  fetch %7.0f ms  check %6.0f ms  read %7.0f ms%s\n",
              c.label, bytes / 1048576.0, doc ? "ok " : "BAD", rows, (peak - base) / 1024.0, Ms(t1 - t0), Ms(t2 - t1),
              Ms(t3 - t2), out.ok ? "" : (" (" + out.error + ")").c_str());
  std::fflush(stdout);
  server.stop();
  serving.join();
  return doc ? 0 : 1;
}

}  // namespace

int main() {
  const std::string chinese = Utf8ToGbk("雪花啤酒勇闯天涯");
  std::string longName;
  while (longName.size() < 1000) longName += chinese;
  std::string manyMembers = "[{";
  for (int i = 0; manyMembers.size() < kCloudReplyDefaultMaxBytes - 64; ++i) {
    if (i) manyMembers.push_back(',');
    manyMembers += "\"m" + std::to_string(i) + "\":1.5";
  }
  manyMembers += ",\"id\":1,\"name\":\"x\"}]";
  std::string deep;
  for (size_t i = 0; i + 1 < kCloudReplyMaxDepth; ++i) deep += "[";
  deep += "1";
  for (size_t i = 0; i + 1 < kCloudReplyMaxDepth; ++i) deep += "]";

  const Case cases[] = {
      {"numbers [1.5,1.5,...]", [] { return Repeated("1.5"); }},
      {"integers [1,1,...]", [] { return Repeated("1"); }},
      {"empty arrays [[],[],...]", [] { return Repeated("[]"); }},
      {"empty objects [{},{},...]", [] { return Repeated("{}"); }},
      {"empty texts [\"\",\"\",...]", [] { return Repeated("\"\""); }},
      {"long texts (1 KB Chinese)", [&] { return Repeated("\"" + longName + "\""); }},
      {"one text of 0x80 bytes", [] { return "[\"" + std::string(kCloudReplyDefaultMaxBytes - 4, '\x80') + "\"]"; }},
      {"rows {\"id\":1,\"name\":\"x\",...}", [] { return Repeated(R"({"id":1,"name":"x","p":1.5})"); }},
      {"rows with a 1 KB Chinese name", [&] { return Repeated("{\"id\":1,\"name\":\"" + longName + "\"}"); }},
      {"one row, a 64 MiB Chinese name", [&] {
         std::string name;
         while (name.size() + chinese.size() + 32 < kCloudReplyDefaultMaxBytes) name += chinese;
         return "[{\"id\":1,\"name\":\"" + name + "\"}]";
       }},
      {"one row of 5.5 M members", [&] { return manyMembers; }},
      {"nesting 63 deep, repeated", [&] { return Repeated(deep); }},
      {"goods, 100,000 rows", [] { return Goods(100000); }, true},
  };
  std::printf("reply cap %zu bytes\n", kCloudReplyDefaultMaxBytes);
  int failures = 0;
  for (const Case& c : cases) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) _exit(RunCase(c));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
