#include "platform/rpc/Endpoint.h"

#include <algorithm>
#include <cstring>

namespace quor::rpc {
namespace {

// Grow the buffer as bytes arrive rather than trusting the announced length up front: a header may
// promise 256 MiB and then send nothing.
constexpr size_t kReadChunk = 1u << 20;
constexpr size_t kReadBuffer = 64u * 1024u;

struct DepthGuard {
  int& n;
  explicit DepthGuard(int& c) : n(c) { ++n; }
  ~DepthGuard() { --n; }
};

}  // namespace

Endpoint::Endpoint(std::unique_ptr<Transport> transport, Limits limits)
    : transport_(std::move(transport)), limits_(limits) {}

Endpoint::~Endpoint() { Close(); }

void Endpoint::Close() {
  open_.store(false);
  transport_->Close();
  if (limits_.budget) limits_.budget->Wake();
}

void Endpoint::Break() { Close(); }

bool Endpoint::FillBuffer() {
  if (!inBuf_) inBuf_.reset(new uint8_t[kReadBuffer]);  // left uninitialised: only what arrives is touched
  if (inPos_ == inEnd_) {
    inPos_ = inEnd_ = 0;
  } else if (inPos_ > 0) {
    std::memmove(inBuf_.get(), inBuf_.get() + inPos_, Buffered());
    inEnd_ -= inPos_;
    inPos_ = 0;
  }
  const size_t r = transport_->Read(inBuf_.get() + inEnd_, kReadBuffer - inEnd_);
  inEnd_ += r;
  return r > 0;
}

std::optional<Endpoint::Block> Endpoint::ReadBlock() {
  bool begun = Buffered() > 0;
  if (begun) transport_->BlockBegins();
  while (Buffered() < kHeaderSize) {
    if (!FillBuffer()) {
      if (Buffered() == 0) return std::nullopt;
      throw ProtocolError("Connection ended inside a block header");
    }
    if (!begun) {
      begun = true;
      transport_->BlockBegins();
    }
  }
  Block b;
  b.header = DecodeHeader(inBuf_.get() + inPos_, limits_.maxBlockSize);
  inPos_ += kHeaderSize;
  const size_t length = b.header.length;
  if (limits_.budget && length > kReadBuffer) {
    // Nothing more of this stream is read until the block's bytes fit the process's budget; a block
    // read while this side carries out a request (a reply to its own call) cannot wait behind
    // others that wait for that request's bytes.
    b.lease = nesting_ > 0 ? limits_.budget->AcquireNow(length) : limits_.budget->Acquire(length, open_);
    if (!IsOpen()) throw ProtocolError("Connection closed while its block waited for memory");
    transport_->BlockBegins();
  }
  const size_t ready = std::min(length, Buffered());
  b.data.assign(inBuf_.get() + inPos_, inBuf_.get() + inPos_ + ready);
  inPos_ += ready;
  // The rest goes straight into the block, never past its end, so no later block is read early.
  size_t filled = ready;
  while (filled < length) {
    size_t want = std::min<size_t>(length - filled, kReadChunk);
    b.data.resize(filled + want);
    while (want > 0) {
      const size_t r = transport_->Read(b.data.data() + filled, want);
      if (r == 0) throw ProtocolError("Connection ended inside a block");
      filled += r;
      want -= r;
    }
  }
  transport_->BlockEnds();
  return b;
}

void Endpoint::WriteBlock(uint32_t word, const std::vector<uint8_t>& data) {
  if (data.size() > limits_.maxBlockSize) {
    throw ProtocolError("Block of " + std::to_string(data.size()) + " bytes exceeds the limit of " +
                        std::to_string(limits_.maxBlockSize));
  }
  uint8_t head[kHeaderSize];
  EncodeHeader(BlockHeader{word, static_cast<uint32_t>(data.size())}, head);
  // Header and data leave together: a round trip stays one segment each way.
  transport_->WriteTwo(head, kHeaderSize, data.data(), data.size());
}

std::string Endpoint::OverLimit(size_t size) const {
  return "Reply of " + std::to_string(size) + " bytes exceeds the block limit of " +
         std::to_string(limits_.maxBlockSize) + " bytes";
}

bool Endpoint::CarryOut(const Block& request) {
  const uint8_t code = request.header.actionCode();
  const Action action = request.header.action();
  auto sendError = [&](com::HRESULT hr, const std::string& text) {
    WriteBlock(kMagic | kReplyBit | kErrorBit | code, EncodeErrorReply(ErrorReply{hr, text}));
  };
  if (!IsKnownAction(code)) {
    sendError(com::E_NOTIMPL, "Unknown action " + std::to_string(code));
    return false;
  }
  if (nesting_ >= limits_.maxNesting) {
    // Not a breach: the peer's call chain is just too deep. Refuse this one and go on.
    sendError(com::E_FAIL, "Calls nested deeper than " + std::to_string(limits_.maxNesting) + " levels");
    return true;
  }
  std::vector<uint8_t> reply;
  try {
    DepthGuard guard(nesting_);
    reply = HandleRequest(action, request.data);
  } catch (const UnsupportedAction& e) {
    sendError(com::E_NOTIMPL, e.what());
    return false;
  } catch (const ProtocolError& e) {
    sendError(com::E_INVALIDARG, std::string("Malformed ") + ActionName(action) + " request: " + e.what());
    return false;
  } catch (const com::ComError& e) {
    sendError(com::Failed(e.code()) ? e.code() : com::E_FAIL, e.what());
    return true;
  } catch (const RpcError&) {
    throw;
  } catch (const std::exception& e) {
    sendError(com::E_FAIL, e.what());
    return true;
  }
  if (!IsOpen()) return false;  // a nested call found the connection gone
  if (reply.size() > limits_.maxBlockSize) {
    // The request was carried out, only its answer cannot travel: say so and go on.
    sendError(com::E_FAIL, OverLimit(reply.size()));
    NoteActivity();
    return true;
  }
  WriteBlock(MakeWord(action, true), reply);
  NoteActivity();
  return true;
}

bool Endpoint::ServeOne() {
  if (!IsOpen()) return false;
  try {
    std::optional<Block> b = ReadBlock();
    if (!b) {
      Break();
      return false;
    }
    NoteActivity();
    if (b->header.isReply()) throw ProtocolError("Reply without a request");
    if (!CarryOut(*b)) {
      Break();
      return false;
    }
    return IsOpen();
  } catch (const std::exception&) {
    // Protocol breach, transport failure, or a reply that could not be encoded: nothing sound can
    // follow on this stream.
    Break();
    return false;
  }
}

std::vector<uint8_t> Endpoint::Call(Action action, const std::vector<uint8_t>& data) {
  if (!IsOpen()) throw RpcError("Connection closed");
  if (data.size() > limits_.maxBlockSize) {
    // Nothing was sent, so the connection is still sound.
    throw com::ComError(com::E_FAIL, "Request of " + std::to_string(data.size()) +
                                         " bytes exceeds the block limit of " + std::to_string(limits_.maxBlockSize) +
                                         " bytes");
  }
  try {
    WriteBlock(MakeWord(action), data);
    for (;;) {
      std::optional<Block> b = ReadBlock();
      if (!b) throw RpcError("Connection closed while awaiting the reply");
      NoteActivity();
      if (!b->header.isReply()) {
        if (!CarryOut(*b)) throw RpcError("Connection ended while carrying out a call from the peer");
        continue;
      }
      if (b->header.action() != action) {
        throw ProtocolError(std::string("Reply to ") + ActionName(b->header.action()) + " while awaiting " +
                            ActionName(action));
      }
      if (b->header.isError()) {
        ErrorReply e = DecodeErrorReply(b->data);
        throw com::ComError(e.hresult, e.text);
      }
      return std::move(b->data);
    }
  } catch (const com::ComError&) {
    throw;
  } catch (const RpcError&) {
    Break();
    throw;
  } catch (const std::exception& e) {
    Break();
    throw RpcError(e.what());
  }
}

}  // namespace quor::rpc
