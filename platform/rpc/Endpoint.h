// One end of a data-block connection, the part both the server and the client need.
//
// Requests and replies share the stream. A side that has sent a request reads blocks until the reply
// comes; every request that arrives in between is a call from the other side made while it carries out
// ours, so it is carried out first and answered, and the wait goes on. Replies therefore come back in
// the reverse order of the requests, and the first reply read belongs to the innermost request.
//
// Any breach of the protocol ends the connection: with a sound header the peer first gets an error
// reply saying why, otherwise the stream is just closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rpc/BlockBudget.h"
#include "platform/rpc/Protocol.h"
#include "platform/rpc/Transport.h"

namespace quor::rpc {

// The connection ended or broke before the reply came; the endpoint is unusable afterwards.
class RpcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request for an action this side does not take (a Callback sent to the server, a CreateObject
// sent to the client): answered with E_NOTIMPL, then the connection ends.
class UnsupportedAction : public ProtocolError {
 public:
  using ProtocolError::ProtocolError;
};

struct Limits {
  uint32_t maxBlockSize = kDefaultMaxBlockSize;
  int maxNesting = 16;  // requests carried out inside one another's waits, per side
  // Shared by the connections of the process for blocks larger than the read buffer; none: no wait.
  BlockBudget* budget = nullptr;
};

class Endpoint {
 public:
  Endpoint(std::unique_ptr<Transport> transport, Limits limits);
  virtual ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Sends a request and returns the reply's data. An error reply throws com::ComError with its code
  // and text; the end of the connection or a protocol breach throws RpcError.
  std::vector<uint8_t> Call(Action action, const std::vector<uint8_t>& data);

  // Reads one block and carries it out. False once the connection has ended (for any reason).
  bool ServeOne();

  // Ends the connection; a thread blocked in ServeOne or Call returns. Safe from any thread.
  void Close();
  bool IsOpen() const { return open_.load(); }
  Transport& transport() { return *transport_; }
  const Limits& limits() const { return limits_; }

 protected:
  // Carries out a request and returns the reply's data. A ComError becomes an error reply and the
  // connection goes on; a ProtocolError (UnsupportedAction included) becomes an error reply and ends
  // the connection.
  virtual std::vector<uint8_t> HandleRequest(Action action, const std::vector<uint8_t>& data) = 0;
  // Called when a block has arrived and when a request has been carried out.
  virtual void NoteActivity() {}

 private:
  struct Block {
    BlockHeader header;
    std::vector<uint8_t> data;
    BlockBudget::Lease lease;  // held until the block has been carried out
  };
  // nullopt at the end of the stream; ProtocolError for a bad header.
  std::optional<Block> ReadBlock();
  void WriteBlock(uint32_t word, const std::vector<uint8_t>& data);
  std::string OverLimit(size_t size) const;
  // Answers one incoming request. False when the connection has to end.
  bool CarryOut(const Block& request);
  void Break();

  // Bytes read ahead of the current block: one read usually brings a whole block, header and data.
  size_t Buffered() const { return inEnd_ - inPos_; }
  bool FillBuffer();

  std::unique_ptr<Transport> transport_;
  Limits limits_;
  std::unique_ptr<uint8_t[]> inBuf_;
  size_t inPos_ = 0, inEnd_ = 0;
  std::atomic<bool> open_{true};
  int nesting_ = 0;  // requests being carried out
};

}  // namespace quor::rpc
