// A stand-in for the cloud business service on 127.0.0.1 and an ephemeral port: it records every
// request (path, form fields in the order sent, headers) and answers from scripted replies, which
// can also fail: an HTTP status, a body that is no JSON, a slow reply, a dropped connection, a
// body of no stated length.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sync/cloud/CloudClient.h"

namespace quor::sync::testing {

struct CloudRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> fields;  // decoded, in the order sent
  std::string body;                                         // as sent
  std::string cookie, userAgent, contentType;
  // The value of a field; nullopt when it was not sent.
  std::optional<std::string> Field(const std::string& name) const;
  std::vector<std::string> FieldNames() const;
};

struct Reply {
  Reply() = default;
  Reply(int status_, std::string body_, std::chrono::milliseconds delay_ = {}, bool drop_ = false,
        std::string setCookie_ = {})
      : status(status_), body(std::move(body_)), delay(delay_), drop(drop_), setCookie(std::move(setCookie_)) {}
  int status = 200;
  std::string body = "{}";  // written as UTF-8, sent in code page 936
  std::chrono::milliseconds delay{0};  // before answering
  bool drop = false;                   // close the connection after the headers
  std::string setCookie;               // a Set-Cookie header
  bool chunked = false;                // sent in chunks, its length not told beforehand
};

class CloudDouble {
 public:
  CloudDouble();
  ~CloudDouble();
  CloudDouble(const CloudDouble&) = delete;
  CloudDouble& operator=(const CloudDouble&) = delete;

  int port() const { return port_; }
  std::string baseAddress() const { return "http://127.0.0.1"; }
  // The double as a client's endpoint, with this time limit for a whole request.
  CloudEndpoint Endpoint(int replyMs = 5000) const {
    return CloudEndpoint{baseAddress(), port(), std::chrono::milliseconds(2000), std::chrono::milliseconds(replyMs)};
  }

  using Script = std::function<Reply(const CloudRequest&)>;
  // The reply of a path ("/business/KEY268"); replaces an earlier one. Paths without a script
  // answer "{}".
  void On(const std::string& path, Script script);
  void On(const std::string& path, Reply reply);
  // The fetch calls answer by the request's "tableName" field.
  void OnTable(const std::string& path, const std::string& table, Reply reply);
  // A login that succeeds with this company id and SelfID.
  void AcceptLogin(const std::string& id = "7", const std::string& selfId = "00003");

  // Delayed replies go out at once: those waiting and every later one.
  void ReleaseDelays();

  std::vector<CloudRequest> Requests() const;
  std::vector<CloudRequest> RequestsTo(const std::string& path) const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace quor::sync::testing
