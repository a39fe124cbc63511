/*
 * Answers HTTP posts on a loopback port from replies set beforehand and keeps what was posted. The
 * server hands a finished body to Impl::Handle, which parses the form, logs the request, picks a
 * reply and sends it in code page 936. One mutex guards the scripts, the table replies and the
 * request log, so a test may change replies or read the log while the server runs. The stop flag
 * shares that mutex; it has to be set before the server is stopped and its thread joined.
 */
#include "sync/cloud/tests/CloudDouble.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/text/Text.h"

namespace quor::sync::testing {

namespace {

// A percent sign without two hex digits behind it is kept as it stands: "50%" stays "50%", while
// "%26" gives "&".
std::string Decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 && HexDigitValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  // The <= lets a trailing '&' yield one last field with an empty name: for "a=1&" start reaches
  // 4, the size. For "a=1" it becomes 4, past the size of 3, and the loop ends.
  while (start <= body.size() && !body.empty()) {
    size_t amp = body.find('&', start);
    if (amp == std::string::npos) amp = body.size();
    const std::string_view pair(body.data() + start, amp - start);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(Decode(pair), "");
    } else {
      out.emplace_back(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
    }
    start = amp + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> CloudRequest::Field(const std::string& name) const {
  // When a name was sent twice, the first value is the one returned.
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> CloudRequest::FieldNames() const {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.first);
  return out;
}

struct CloudDouble::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, Script> scripts;
  std::map<std::pair<std::string, std::string>, Reply> tables;
  std::vector<CloudRequest> requests;

  void Handle(const httplib::Request& req, httplib::Response& res, const std::string& body) {
    CloudRequest r;
    r.path = req.path;
    r.body = body;
    r.fields = ParseForm(body);
    r.cookie = req.get_header_value("Cookie");
    r.userAgent = req.get_header_value("User-Agent");
    r.contentType = req.get_header_value("Content-Type");
    Reply reply;
    {
      // The script runs under this lock, so it must not call back into the double's own methods
      // that take the mutex. The request is logged before the delay, so a test can see it while
      // its reply is still held back.
      std::lock_guard lock(mutex);
      requests.push_back(r);
      // A table reply wins over a script for the same path. A request without a tableName is
      // looked up under the empty name.
      auto t = tables.find({r.path, r.Field("tableName").value_or("")});
      if (t != tables.end()) {
        reply = t->second;
      } else if (auto s = scripts.find(r.path); s != scripts.end()) {
        Script script = s->second;
        reply = script(r);
      }
    }
    if (reply.delay.count() > 0) {
      std::unique_lock lock(mutex);
      // Waiting gives up the mutex, so other requests are served meanwhile.
      stopped.wait_for(lock, reply.delay, [this] { return stopping; });
    }
    res.status = reply.status;
    if (!reply.setCookie.empty()) res.set_header("Set-Cookie", reply.setCookie);
    if (reply.drop) {
      // The length told is 100 bytes more than the body, and the provider fails at once: the
      // client gets headers that promise a body, then a closed connection.
      res.set_content_provider(reply.body.size() + 100, "application/json",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    // Like the service, the double answers in code page 936.
    if (reply.chunked) {
      // The library asks for the chunks after this method has returned, so the lambda shares
      // ownership of the text.
      auto body = std::make_shared<std::string>(Utf8ToGbk(reply.body));
      res.set_chunked_content_provider("application/json", [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        const size_t n = std::min<size_t>(body->size() - offset, 64 * 1024);
        return sink.write(body->data() + offset, n);
      });
      return;
    }
    res.set_content(Utf8ToGbk(reply.body), "application/json");
  }
};

CloudDouble::CloudDouble() : impl_(std::make_unique<Impl>()) {
  // Reading the body through a content reader keeps the library's small limit on form bodies away:
  // batches of rows are far larger.
  impl_->server.set_tcp_nodelay(true);
  impl_->server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    impl_->Handle(req, res, body);
  });
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cloud double: no port on 127.0.0.1");
  // The port is bound before the thread starts, so a failure to bind throws here and not on the
  // thread.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CloudDouble::ReleaseDelays() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
}

CloudDouble::~CloudDouble() {
  // Without this, a handler still sitting out a long delay would hold up the join.
  ReleaseDelays();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void CloudDouble::On(const std::string& path, Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[path] = std::move(script);
}

void CloudDouble::On(const std::string& path, Reply reply) {
  On(path, [reply](const CloudRequest&) { return reply; });
}

void CloudDouble::OnTable(const std::string& path, const std::string& table, Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->tables[{path, table}] = std::move(reply);
}

void CloudDouble::AcceptLogin(const std::string& id, const std::string& selfId) {
  // The id goes in unquoted, as a JSON number, and the SelfID as text: {"id":7,"SelfID":"00003"}
  // for the defaults.
  On("/business/KEY268", Reply{200, "{\"id\":" + id + ",\"SelfID\":\"" + selfId + "\"}"});
}

std::vector<CloudRequest> CloudDouble::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<CloudRequest> CloudDouble::RequestsTo(const std::string& path) const {
  std::vector<CloudRequest> out;
  for (auto& r : Requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void CloudDouble::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace quor::sync::testing
