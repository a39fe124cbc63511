// The server end and the client library against each other over a real loopback socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/com/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcConnection.h"
#include "platform/rpcclient/RpcClient.h"

namespace quor::rpc {
namespace {

using com::Arg;

// Raised by the TestServer constructor and lowered by its destructor. Atomic because the server
// thread creates and destroys objects while the test thread reads the count.
std::atomic<int> gLiveObjects{0};

class TestServer : public com::Dispatchable<TestServer> {
 public:
  TestServer() { ++gLiveObjects; }
  ~TestServer() override { --gLiveObjects; }

  // The table is built once, by the lambda that initialises the function's static, and every
  // object shares it. A handler may write to any element of its argument vector, but the client
  // sees the write only where it passed that argument by reference.
  static const com::DispatchTable<TestServer>& Methods() {
    static const com::DispatchTable<TestServer> table = [] {
      com::DispatchTable<TestServer> t;
      t.Add("Add", 0x3E9, [](TestServer&, std::vector<Arg>& a, Variant& r) {
         r = Variant(a.at(0).value.ToInt32() + a.at(1).value.ToInt32());
       })
          .Add("Echo", 0x3EA, [](TestServer&, std::vector<Arg>& a, Variant& r) { r = a.at(0).value; })
          // Frame-like: outputs through by-ref arguments, the integer result last.
          .Add("QueryStock", 0x3EB, [](TestServer& self, std::vector<Arg>& a, Variant&) {
            // Counted per object, so the number returned in the third argument also tells which
            // object answered.
            self.calls++;
            a.at(1).value = Variant("仓库 " + a.at(0).value.ToString());
            a.at(2).value = Variant(self.calls);
          })
          .Add("Fail", 0x3EC, [](TestServer&, std::vector<Arg>&, Variant&) {
            // A plain exception carries no code of its own; the client is expected to see E_FAIL
            // with this text, whereas the ComError below keeps its own code.
            throw std::runtime_error("存储过程 AAAAASN;1 不存在");
          })
          .Add("FailWithCode", 0x3ED, [](TestServer&, std::vector<Arg>&, Variant&) {
            throw com::ComError(com::DISP_E_TYPEMISMATCH, "类型不匹配");
          })
          // Asks the client for a value while the client awaits this call.
          .Add("AskClient", 0x3EE, [](TestServer&, std::vector<Arg>& a, Variant& r) {
            RpcConnection* conn = RpcConnection::Current();
            if (!conn) throw std::logic_error("no connection");
            // The second argument is an empty by-ref slot for the callback to fill. For a value of
            // 21 sent to "Twice" the array returned below holds 42 and the text the callback wrote
            // into the slot.
            std::vector<Arg> args{a.at(0).value, Arg::Ref()};
            com::InvokeResult res = conn->CallClient(a.at(1).value.ToString(), args);
            // Throwing with the client's own code makes its failure the result of this call, so an
            // error deep in a chain of nested calls travels out to the first caller.
            if (!res.ok()) throw com::ComError(res.hresult, "client: " + res.errorText);
            r = Variant::FromArray({res.returnValue, args[1].value});
          })
          .Add("Depth", 0x3EF, [](TestServer& self, std::vector<Arg>& a, Variant& r) {
            self.calls++;
            r = Variant(a.at(0).value.ToInt32());
          })
          .Add("BadText", 0x3F0, [](TestServer&, std::vector<Arg>&, Variant& r) {
            // 0xB9 cannot begin a UTF-8 sequence, so the method itself succeeds and the failure
            // comes only when its result is encoded.
            r = Variant(std::string("\xB9\xFA", 2));  // GBK bytes that slipped through
          })
          // A small request whose answer is as large as asked.
          .Add("Grow", 0x3F1, [](TestServer& self, std::vector<Arg>& a, Variant& r) {
            self.calls++;
            r = Variant::FromBytes(std::vector<uint8_t>(static_cast<size_t>(a.at(0).value.ToInt32()), 7));
          });
      return t;
    }();
    return table;
  }
  // Starts at zero in each object, which lets a test tell two objects of the same class apart.
  int32_t calls = 0;
};

// The client's side of server calls: "Twice" doubles, "Nested" calls the server back.
class ClientCallbacks : public com::IDispatchObject {
 public:
  // Not owned. Both this and the object handle must be set before "Nested" or "PingPong" can run,
  // since those call back through them.
  RpcClient* client = nullptr;
  uint32_t object = 0;
  // Counts only callbacks that were really invoked; a name refused by GetIdOfName does not add to
  // it.
  int calls = 0;

  int32_t GetIdOfName(std::string_view name) override {
    // The folded name is compared with lower-case literals, so the server may spell a callback in
    // any case, such as "Twice" or "nested".
    std::string n = com::FoldName(name);
    return n == "twice" ? 1 : n == "nested" ? 2 : n == "pingpong" ? 3 : com::kUnknownDispId;
  }
  com::InvokeResult Invoke(int32_t id, std::vector<Arg>& args) override {
    ++calls;
    // The guard turns an exception from the body, a missing argument included, into a failed
    // InvokeResult instead of letting it unwind through the client's reading of the stream.
    return com::InvokeGuarded([&](Variant& ret) {
      // Read before the id is looked at, so every callback needs a number as its first argument.
      int32_t v = args.at(0).value.ToInt32();
      if (id == 1) {
        ret = Variant(v * 2);
        // Reaches the server because AskClient passes its second argument by reference; at()
        // throws if the caller gave only one.
        args.at(1).value = Variant("已处理");
      } else if (id == 2) {
        std::vector<Arg> inner{Variant(v), Variant(100)};
        com::InvokeResult r = client->Invoke(object, "Add", inner);
        ret = r.returnValue;
      } else if (id == 3) {
        // Client -> server -> client ... until the depth runs out on one side.
        std::vector<Arg> inner{Variant(v + 1), Variant("PingPong")};
        // AskClient on the server calls "PingPong" here again with v + 1, so 0 leads to 1, then 2,
        // and so on. Nothing in this code stops the chain: it ends when one side refuses to nest
        // further.
        com::InvokeResult r = client->Invoke(object, "AskClient", inner);
        // Rethrown at each level, so the refusal at the deepest call unwinds the whole chain and
        // reaches the test with its text.
        if (!r.ok()) throw com::ComError(r.hresult, r.errorText);
        ret = Variant(v);
      } else {
        throw com::ComError(com::DISP_E_MEMBERNOTFOUND, "no such callback");
      }
    });
  }
};

constexpr const char* kClsid = "{0B7E1A52-3C4D-4E5F-9A6B-7C8D9E0F1A2B}";
constexpr const char* kUnmarkedClsid = "{0B7E1A52-3C4D-4E5F-9A6B-7C8D9E0F1A2C}";

// Gives each test its own registry, class table and listening socket. The server thread is started
// by the test itself, through StartServer, Connect or RawConnect, so that it can choose the
// options first. That thread uses the fixture's members and must be joined before they are
// destroyed.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("quor_rpc_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id and test name may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    registry_ = std::make_unique<Registry>(dir_ / "registry");

    com::ClassInfo info;
    info.progId = "QuorServerAll.DataModuleServer";
    info.className = "DataModuleServer";
    info.clsid = kClsid;
    info.factory = [] { return std::make_shared<TestServer>(); };
    classes_.RegisterClass(info);
    // Only this class is entered in the registry; the second one below is not, which is what
    // CreateRefusals depends on.
    classes_.UpdateRegistry(*registry_, true, info, true);
    // Known to the factory but never marked for sockets.
    info.progId = "Quor.Unmarked";
    // The class name and factory carry over from the first entry, so the two differ only in ProgID
    // and CLSID.
    info.clsid = kUnmarkedClsid;
    classes_.RegisterClass(info);

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still zero, so the system picks a free one, and getsockname below reads
    // it back into port_.
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before any server thread exists, so a client may connect before accept4 is
    // reached: the connection waits in the backlog.
    ASSERT_EQ(::listen(listener_, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }

  void TearDown() override {
    // Comes first because the server thread still uses the listener, the registry and the classes.
    // Joining it also destroys the connection, so the object count checked below is final.
    StopServer();
    ::close(listener_);
    std::filesystem::remove_all(dir_);
    EXPECT_EQ(gLiveObjects.load(), 0) << "objects outlived their connection";
  }

  // Accepts one connection and serves it on a thread of its own, as the dispatcher does.
  void StartServer(ConnectionOptions options = {}) {
    // The options are captured by value because the thread outlives this call. Each start serves
    // exactly one connection, and server_ must have been joined before the next start: assigning
    // to a joinable std::thread terminates the process.
    server_ = std::thread([this, options] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      RpcConnection conn(std::make_unique<SocketTransport>(fd), classes_, registry_.get(), options);
      conn.SetActivityHook([this] { ++activity_; });
      {
        // Published under the lock before Serve begins, so once a client has had a reply, conn_ is
        // known to be set.
        std::lock_guard lock(connMutex_);
        conn_ = &conn;
      }
      conn.Serve();
      // Taken after Serve returns but while the connection still exists, so it shows what Serve
      // itself left behind. A plain int is enough because tests read it only after joining the
      // thread.
      objectsAtEnd_ = static_cast<int>(conn.ObjectCount());
      // conn_ is cleared before conn is destroyed at the end of the lambda, so whoever holds the
      // lock and finds it non-null may use it. Locals are destroyed in reverse order, so the lock
      // is released before conn goes.
      std::lock_guard lock(connMutex_);
      conn_ = nullptr;
    });
  }
  void StopServer() {
    if (server_.joinable()) {
      // Disconnecting ends the stream and so lets Serve return; without it the join would wait for
      // ever. It acts on client_ only, so a test that uses a raw socket or a client of its own
      // must end that connection and join the server itself.
      client_.Disconnect();
      server_.join();
    }
  }
  // Returns the handle of a first object, ready for calls.
  uint32_t Connect(ConnectionOptions options = {}) {
    StartServer(options);
    client_.Connect("127.0.0.1", port_);
    return client_.CreateObject("QuorServerAll.DataModuleServer");
  }
  // A raw socket to the server, for bytes the client library would never send.
  std::unique_ptr<SocketTransport> RawConnect(ConnectionOptions options = {}) {
    StartServer(options);
    return SocketTransport::Connect("127.0.0.1", port_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Registry> registry_;
  com::ClassRegistry classes_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread server_;
  // Guards conn_, which the server thread sets and clears while a test may be closing the
  // connection.
  std::mutex connMutex_;
  RpcConnection* conn_ = nullptr;
  std::atomic<int> activity_{0};
  // Stays -1 until a connection has ended, so a test that expects 0 cannot pass on a Serve that
  // never returned.
  int objectsAtEnd_ = -1;
  RpcClient client_;
};

TEST_F(Loopback, InvokeByNameWithoutRegardToCaseAndById) {
  uint32_t obj = Connect();
  // An unknown name takes its place in the reply as kUnknownDispId and does not fail the names
  // beside it.
  EXPECT_EQ(client_.GetIdsOfNames(obj, {"Add", "ECHO", "queryStock", "NoSuchMethod"}),
            (std::vector<int32_t>{0x3E9, 0x3EA, 0x3EB, com::kUnknownDispId}));

  for (const char* name : {"Add", "add", "ADD"}) {
    std::vector<Arg> args{Variant(40), Variant(2)};
    com::InvokeResult r = client_.Invoke(obj, name, args);
    ASSERT_TRUE(r.ok()) << r.errorText;
    EXPECT_EQ(r.returnValue, Variant(42));
  }
  std::vector<Arg> args{Variant("零售单 №1")};
  EXPECT_EQ(client_.Invoke(obj, 0x3EA, args).returnValue, Variant("零售单 №1"));

  std::vector<Arg> none;
  com::InvokeResult unknownName = client_.Invoke(obj, "NoSuchMethod", none);
  EXPECT_EQ(unknownName.hresult, com::DISP_E_UNKNOWNNAME);
  // An unknown id and an unknown name are told apart by their codes: here the name lookup is
  // skipped and the dispatch itself fails.
  EXPECT_EQ(client_.Invoke(obj, 0x7FFF, none).hresult, com::DISP_E_MEMBERNOTFOUND);
  EXPECT_GT(activity_.load(), 0);
}

TEST_F(Loopback, ByRefArgumentsComeBackAndByValueOnesDoNot) {
  uint32_t obj = Connect();
  std::vector<Arg> args{Variant("A01"), Arg::Ref(), Arg::Ref(Variant(-1))};
  ASSERT_TRUE(client_.Invoke(obj, "QueryStock", args).ok());
  EXPECT_EQ(args[0].value, Variant("A01"));
  EXPECT_EQ(args[1].value, Variant("仓库 A01"));
  EXPECT_EQ(args[2].value, Variant(1));

  // The same method with its outputs passed by value: the server's writes stay on the server.
  std::vector<Arg> byValue{Variant("A01"), Variant(), Variant(-1)};
  // This is the object's second QueryStock, so the server writes 2 into its copy while the client
  // keeps -1.
  ASSERT_TRUE(client_.Invoke(obj, "QueryStock", byValue).ok());
  EXPECT_TRUE(byValue[1].value.IsEmpty());
  EXPECT_EQ(byValue[2].value, Variant(-1));
}

TEST_F(Loopback, MethodExceptionsArriveAsErrorsWithTheirTextAndTheObjectStaysUsable) {
  uint32_t obj = Connect();
  std::vector<Arg> none;
  com::InvokeResult r = client_.Invoke(obj, "Fail", none);
  EXPECT_EQ(r.hresult, com::E_FAIL);
  EXPECT_EQ(r.errorText, "存储过程 AAAAASN;1 不存在");
  r = client_.Invoke(obj, "FailWithCode", none);
  EXPECT_EQ(r.hresult, com::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(r.errorText, "类型不匹配");
  // A result that cannot be encoded is refused as a whole (error reply), not sent half-way.
  try {
    // Unlike a method's own failure, which comes back inside the InvokeResult, an error reply is
    // thrown as ComError.
    client_.Invoke(obj, "BadText", none);
    ADD_FAILURE() << "BadText";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.code(), com::E_FAIL);
    EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos);
  }

  std::vector<Arg> args{Variant(1), Variant(2)};
  EXPECT_EQ(client_.Invoke(obj, "Add", args).returnValue, Variant(3));
}

TEST_F(Loopback, EachCreateGivesAnObjectOfItsOwn) {
  uint32_t a = Connect();
  // Created by CLSID this time, while Connect used the ProgID; both must lead to the same class.
  uint32_t b = client_.CreateObject(kClsid);
  EXPECT_NE(a, b);
  std::vector<Arg> args{Variant("x"), Arg::Ref(), Arg::Ref()};
  // The same vector serves all three calls, each overwriting the by-ref slots: object a counts 1
  // and then 2, and object b starts again at 1.
  client_.Invoke(a, "QueryStock", args);
  client_.Invoke(a, "QueryStock", args);
  EXPECT_EQ(args[2].value, Variant(2));
  client_.Invoke(b, "QueryStock", args);
  EXPECT_EQ(args[2].value, Variant(1));
  EXPECT_EQ(gLiveObjects.load(), 2);
}

TEST_F(Loopback, CreateRefusals) {
  StartServer();
  client_.Connect("127.0.0.1", port_);
  const std::pair<const char*, com::HRESULT> cases[] = {
      {"No.Such.Class", com::REGDB_E_CLASSNOTREG},
      {"Quor.Unmarked", com::E_ACCESSDENIED},   // registeredOnly is on by default
      {kUnmarkedClsid, com::E_ACCESSDENIED},
  };
  for (auto [name, code] : cases) {
    try {
      client_.CreateObject(name);
      ADD_FAILURE() << name;
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.code(), code) << name;
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  // A refusal is no breach: the connection goes on.
  EXPECT_NE(client_.CreateObject("QuorServerAll.DataModuleServer"), 0u);
}

TEST_F(Loopback, WithoutRegisteredOnlyAnyKnownClassIsCreated) {
  ConnectionOptions options;
  options.registeredOnly = false;
  StartServer(options);
  client_.Connect("127.0.0.1", port_);
  EXPECT_NE(client_.CreateObject("Quor.Unmarked"), 0u);
}

TEST_F(Loopback, ReleasedHandlesAreGoneAndTheRestGoWithTheConnection) {
  uint32_t a = Connect();
  uint32_t b = client_.CreateObject("QuorServerAll.DataModuleServer");
  // The handle is dropped on purpose: this object can go only when the connection ends.
  client_.CreateObject("QuorServerAll.DataModuleServer");
  EXPECT_EQ(gLiveObjects.load(), 3);
  client_.Release(a);
  EXPECT_EQ(gLiveObjects.load(), 2);
  std::vector<Arg> args{Variant(1), Variant(2)};
  EXPECT_THROW(client_.Invoke(a, "Add", args), com::ComError);  // the cached id does not help
  EXPECT_THROW(client_.Release(a), com::ComError);
  EXPECT_THROW(client_.GetIdsOfNames(a, {"Add"}), com::ComError);
  EXPECT_EQ(client_.Invoke(b, "Add", args).returnValue, Variant(3));
  // Joins the server thread, after which objectsAtEnd_ and the live count can no longer change.
  StopServer();
  EXPECT_EQ(objectsAtEnd_, 0);
  EXPECT_EQ(gLiveObjects.load(), 0);
}

TEST_F(Loopback, ServerCallsTheClientWhileTheClientAwaits) {
  uint32_t obj = Connect();
  auto callbacks = std::make_shared<ClientCallbacks>();
  callbacks->client = &client_;
  callbacks->object = obj;
  client_.SetCallback(callbacks);

  std::vector<Arg> args{Variant(21), Variant("Twice")};
  com::InvokeResult r = client_.Invoke(obj, "AskClient", args);
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_EQ(r.returnValue, Variant::FromArray({Variant(42), Variant("已处理")}));

  // The callback calls the server back before it answers: three calls in flight on one stream.
  args = {Variant(5), Variant("nested")};
  r = client_.Invoke(obj, "AskClient", args);
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_EQ(r.returnValue.Items().at(0), Variant(105));

  args = {Variant(1), Variant("NoSuchCallback")};
  // GetIdOfName answers that the name is unknown, so the callback's Invoke never runs and its
  // counter stays at 2.
  r = client_.Invoke(obj, "AskClient", args);
  EXPECT_EQ(r.hresult, com::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(callbacks->calls, 2);
}

TEST_F(Loopback, CallsNestedTooDeeplyFailCleanly) {
  ConnectionOptions options;
  // Set on the server only; the client keeps its default limits.
  options.limits.maxNesting = 4;
  uint32_t obj = Connect(options);
  auto callbacks = std::make_shared<ClientCallbacks>();
  callbacks->client = &client_;
  callbacks->object = obj;
  client_.SetCallback(callbacks);

  std::vector<Arg> args{Variant(0), Variant("PingPong")};
  com::InvokeResult r = client_.Invoke(obj, "AskClient", args);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.errorText.find("nested"), std::string::npos) << r.errorText;
  // Every level of the chain must have had its reply, or the stream would be out of step and the
  // Add below would receive the answer to another call.
  EXPECT_TRUE(client_.IsConnected());
  std::vector<Arg> add{Variant(2), Variant(2)};
  EXPECT_EQ(client_.Invoke(obj, "Add", add).returnValue, Variant(4));
}

TEST_F(Loopback, ServerCallToAClientWithoutCallbackIsRefused) {
  uint32_t obj = Connect();
  std::vector<Arg> args{Variant(1), Variant("Twice")};
  com::InvokeResult r = client_.Invoke(obj, "AskClient", args);
  EXPECT_EQ(r.hresult, com::E_NOTIMPL);
  EXPECT_TRUE(client_.IsConnected());
}

TEST_F(Loopback, LargeByteArraysTravelBothWays) {
  uint32_t obj = Connect();
  std::vector<uint8_t> file(12 * 1024 * 1024);
  // Mixing in i >> 9 shifts the pattern every 512 bytes: byte 0 is 0 and byte 512 is 0 ^ 1 = 1.
  // Pieces lost or swapped on the way therefore show up, which a plain repeat every 256 bytes
  // could hide.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i ^ (i >> 9));
  std::vector<Arg> args{Variant::FromBytes(file)};
  com::InvokeResult r = client_.Invoke(obj, "Echo", args);
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_EQ(r.returnValue.Bytes(), file);
}

TEST_F(Loopback, BlockOverTheConfiguredLimitEndsTheConnection) {
  ConnectionOptions options;
  options.limits.maxBlockSize = 64 * 1024;
  uint32_t obj = Connect(options);
  std::vector<Arg> args{Variant::FromBytes(std::vector<uint8_t>(32 * 1024, 1))};
  EXPECT_TRUE(client_.Invoke(obj, "Echo", args).ok());
  // The data alone equals the limit of 65536 bytes, and the handle, id and type information around
  // it push the block over. The client's own limit is the larger default, so it is the server that
  // refuses.
  args = {Variant::FromBytes(std::vector<uint8_t>(64 * 1024, 1))};
  // RpcError, not ComError: the connection is lost, where a ComError leaves it usable.
  EXPECT_THROW(client_.Invoke(obj, "Echo", args), RpcError);
  EXPECT_FALSE(client_.IsConnected());
  StopServer();
  EXPECT_EQ(objectsAtEnd_, 0);
}

TEST_F(Loopback, ReplyOverTheLimitIsRefusedAndTheConnectionGoesOn) {
  ConnectionOptions options;
  options.limits.maxBlockSize = 64 * 1024;
  uint32_t obj = Connect(options);
  // The first size is far over the limit; the second equals it and goes over only through the
  // encoding around the bytes, which tests the edge.
  for (int32_t size : {100 * 1000, 64 * 1024}) {
    std::vector<Arg> args{Variant(size)};
    try {
      client_.Invoke(obj, "Grow", args);
      ADD_FAILURE() << size << ": an over-limit reply arrived";
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.code(), com::E_FAIL);
      EXPECT_NE(std::string(e.what()).find("exceeds the block limit of 65536 bytes"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(client_.IsConnected());
  }
  // Exactly one reply each: the next calls get their own answers, and the method did run.
  std::vector<Arg> small{Variant(1000)};
  // A length not asked for before shows that this is the answer to this call and not a late reply
  // to one of the refused ones.
  com::InvokeResult r = client_.Invoke(obj, "Grow", small);
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_EQ(r.returnValue.Bytes().size(), 1000u);
  std::vector<Arg> add{Variant(2), Variant(3)};
  EXPECT_EQ(client_.Invoke(obj, "Add", add).returnValue, Variant(5));
}

TEST_F(Loopback, RequestOverTheClientsLimitIsNotSent) {
  StartServer();
  // A client of its own, because client_ is built with the default limits.
  RpcClient limited(Limits{1024, 16});
  limited.Connect("127.0.0.1", port_);
  uint32_t obj = limited.CreateObject("QuorServerAll.DataModuleServer");
  std::vector<Arg> big{Variant::FromBytes(std::vector<uint8_t>(2000, 1))};
  try {
    limited.Invoke(obj, "Echo", big);
    ADD_FAILURE() << "an over-limit request was sent";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.code(), com::E_FAIL);
  }
  std::vector<Arg> args{Variant(1), Variant(2)};
  EXPECT_EQ(limited.Invoke(obj, "Add", args).returnValue, Variant(3));
  // Must come before the join, since StopServer would disconnect client_ and not this one. Once
  // joined, the thread is skipped by TearDown.
  limited.Disconnect();
  server_.join();
}

// Keeps zero bytes inside the literal, where a conversion through a C string would stop at the
// first one. Only the terminating zero is dropped: "\x01\x00" has N = 3 and gives two bytes.
template <size_t N>
std::vector<uint8_t> Lit(const char (&s)[N]) {
  return std::vector<uint8_t>(s, s + N - 1);
}

// Reads one block from a raw socket: header then data; nullopt at the end of the stream.
std::optional<std::pair<BlockHeader, std::vector<uint8_t>>> ReadRaw(Transport& t) {
  uint8_t head[kHeaderSize];
  size_t got = 0;
  while (got < kHeaderSize) {
    // Read may return fewer bytes than asked for, so both loops go on from where the last read
    // stopped. A stream that ends inside a block gives nullopt just as one that ends before it.
    size_t r = t.Read(head + got, kHeaderSize - got);
    if (r == 0) return std::nullopt;
    got += r;
  }
  BlockHeader h = DecodeHeader(head, kDefaultMaxBlockSize);
  std::vector<uint8_t> data(h.length);
  for (size_t n = 0; n < data.size();) {
    size_t r = t.Read(data.data() + n, data.size() - n);
    if (r == 0) return std::nullopt;
    n += r;
  }
  return std::make_pair(h, data);
}

TEST_F(Loopback, ProtocolBreachesEndTheConnection) {
  // Builds a header alone, so a case can announce a length whose data never follows.
  auto header = [](uint32_t word, uint32_t length) {
    std::vector<uint8_t> b(kHeaderSize);
    EncodeHeader({word, length}, b.data());
    return b;
  };
  auto block = [](uint32_t word, std::vector<uint8_t> data) { return EncodeBlock(word, data); };
  const struct {
    const char* why;
    std::vector<uint8_t> bytes;
    bool errorReplyFirst;  // a sound header earns a reply saying why
    com::HRESULT code = 0;
  } cases[] = {
      {"garbage", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}, false},
      {"wrong signature", header(0xDA000001u, 0), false},
      {"length over the limit, no data sent", header(MakeWord(Action::Invoke), 0xFFFFFFF0u), false},
      {"reply without a request", block(MakeWord(Action::Invoke, true), EncodeHandle(1)), false},
      {"header cut short", {0x03, 0x00, 0x52}, false},
      {"data cut short", header(MakeWord(Action::CreateObject), 100), false},
      {"unknown action", block(kMagic | 0x42u, {}), true, com::E_NOTIMPL},
      {"callback to the server", block(MakeWord(Action::Callback), EncodeCallbackRequest({1, "", {}})), true, com::E_NOTIMPL},
      {"undecodable variant", block(MakeWord(Action::Invoke), Lit("\x01\x00\x00\x00\xE9\x03\x00\x00\x01\x00\x00\x00\x99\x00")), true, com::E_INVALIDARG},
      {"array count over the data", block(MakeWord(Action::Invoke), Lit("\x01\x00\x00\x00\xE9\x03\x00\x00\xFF\xFF\xFF\x0F")), true, com::E_INVALIDARG},
  };
  // Every case gets a new server thread and connection, because each breach is expected to end the
  // one it was sent on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto raw = RawConnect();
    // A created object must be released when the breach ends the connection.
    auto create = block(MakeWord(Action::CreateObject), EncodeCreateRequest("QuorServerAll.DataModuleServer"));
    raw->Write(create.data(), create.size());
    auto created = ReadRaw(*raw);
    ASSERT_TRUE(created);
    EXPECT_EQ(gLiveObjects.load(), 1);

    raw->Write(c.bytes.data(), c.bytes.size());
    if (c.bytes.size() < kHeaderSize || std::string_view(c.why) == "data cut short") {
      ::shutdown(raw->fd(), SHUT_WR);  // the stream ends inside the block
    }
    auto reply = ReadRaw(*raw);
    if (c.errorReplyFirst) {
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->first.isReply());
      EXPECT_TRUE(reply->first.isError());
      ErrorReply e = DecodeErrorReply(reply->second);
      EXPECT_EQ(e.hresult, c.code);
      EXPECT_FALSE(e.text.empty());
      // After the error reply the next read must find the end of the stream, so the check below
      // covers both kinds of case.
      reply = ReadRaw(*raw);
    }
    EXPECT_FALSE(reply) << "the server should have closed the connection";
    server_.join();
    EXPECT_EQ(objectsAtEnd_, 0);
    EXPECT_EQ(gLiveObjects.load(), 0);
  }
}

TEST_F(Loopback, AReplayedConversationIsAnsweredBlockByBlockAndTheObjectsGoAtItsEnd) {
  std::vector<uint8_t> input;
  auto add = [&](Action a, const std::vector<uint8_t>& data) {
    auto b = EncodeBlock(MakeWord(a), data);
    input.insert(input.end(), b.begin(), b.end());
  };
  add(Action::CreateObject, EncodeCreateRequest("QuorServerAll.DataModuleServer"));
  // The input is fixed before any reply exists, so it relies on the first object of a connection
  // getting handle 1, which is checked below.
  add(Action::Invoke, EncodeInvokeRequest({1, 0x3E9, {Arg(Variant(2)), Arg(Variant(3))}}));
  add(Action::Invoke, EncodeInvokeRequest({9, 0x3E9, {}}));  // no such handle: refused, not fatal
  std::vector<uint8_t> written;
  {
    RpcConnection conn(MakeReplayTransport(input, &written), classes_, registry_.get());
    // Runs on the test's own thread and returns when the replayed input is used up; no socket or
    // server thread takes part.
    conn.Serve();
    EXPECT_EQ(conn.ObjectCount(), 0u);
  }
  EXPECT_EQ(gLiveObjects.load(), 0);
  // The recorded replies are replayed in turn, so ReadRaw can take them apart like a live stream.
  auto replies = MakeReplayTransport(written);
  auto created = ReadRaw(*replies);
  ASSERT_TRUE(created);
  EXPECT_EQ(DecodeHandle(created->second), 1u);
  auto sum = ReadRaw(*replies);
  ASSERT_TRUE(sum);
  EXPECT_EQ(DecodeInvokeReply(sum->second).result.returnValue, Variant(5));
  auto refused = ReadRaw(*replies);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->first.isError());
  EXPECT_EQ(DecodeErrorReply(refused->second).hresult, com::E_INVALIDARG);
  // Three requests must give exactly three replies, the refused one included.
  EXPECT_FALSE(ReadRaw(*replies));
}

TEST_F(Loopback, CloseFromAnotherThreadEndsTheConnection) {
  uint32_t obj = Connect();
  for (;;) {
    // Taken anew on each pass, so the server thread can get in to set conn_. Holding it during
    // Close keeps the connection from being destroyed meanwhile.
    std::lock_guard lock(connMutex_);
    if (conn_) {
      conn_->Close();  // what the idle limit and the forced disconnect do
      break;
    }
  }
  // Waits until Serve has returned and the connection with its objects is gone, so the call below
  // meets a closed stream.
  server_.join();
  std::vector<Arg> args{Variant(1), Variant(2)};
  EXPECT_THROW(client_.Invoke(obj, "Add", args), RpcError);
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(gLiveObjects.load(), 0);
}

}  // namespace
}  // namespace quor::rpc
