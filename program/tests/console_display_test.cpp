// The program on an X display: it shows the administration window, and the window lists the
// users of connected clients. The test runs its own Xvfb on a free display number (local socket
// only) and stops it afterwards. With QUOR_CONSOLE_SCREENSHOT set, the window is also saved there
// as a PNG (scripts/console-screenshot.sh makes the one in docs/).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "program/tests/ProgramTestSupport.h"
#include "tests/support/TempProgramFolder.h"
#include "platform/rpcclient/RpcClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A deadline for a loaded machine, not a speed goal: how soon the window shows is measured by hand.
constexpr auto kShowLimit = 60s;
constexpr const char* kTitle = "Tavro内部测试用";
constexpr std::string_view kProgId = "QuorServerAll.DataModuleServer";

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out) {
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, a[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// A display number nobody uses: neither its lock file nor its socket exists.
int FreeDisplay() {
  for (int n = 90; n < 200; ++n) {
    if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
      return n;
  }
  return -1;
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (!r) return {};
  std::string value(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  free(r);
  return value;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

struct Shown {
  xcb_window_t window;
  int width, height;
};

// The viewable top-level window whose title holds the text (or is exactly it).
std::optional<Shown> FindWindow(xcb_connection_t* c, xcb_window_t root, std::string_view text = kTitle,
                                bool exact = false) {
  const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return std::nullopt;
  std::optional<Shown> found;
  xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    const std::string title = Property(c, children[i], netName);
    if (exact ? title != text : (title + Property(c, children[i], XCB_ATOM_WM_NAME)).find(text) == std::string::npos)
      continue;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE) found = Shown{children[i], g->width, g->height};
    free(a);
    free(g);
  }
  free(tree);
  return found;
}

QImage Grab(xcb_connection_t* c, const Shown& s) {
  xcb_get_image_reply_t* r = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.window, 0, 0, s.width, s.height, ~0u), nullptr);
  if (!r) return {};
  QImage img(xcb_get_image_data(r), s.width, s.height, QImage::Format_RGB32);
  QImage copy = img.copy();
  free(r);
  return copy;
}

// Groups of consecutive pixel rows in which the images differ.
int DifferingBands(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int bands = 0;
  bool inBand = false;
  for (int y = 0; y < a.height(); ++y) {
    bool differs = false;
    for (int x = 0; x < a.width() && !differs; ++x) differs = a.pixel(x, y) != b.pixel(x, y);
    if (differs && !inBand) ++bands;
    inBand = differs;
  }
  return bands;
}

class ConsoleDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-display-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "run");
    display_ = FreeDisplay();
    ASSERT_GT(display_, 0);
    xvfb_ = Spawn({"/usr/bin/Xvfb", ":" + std::to_string(display_), "-nolisten", "tcp", "-screen", "0", "800x600x24"},
                  {"PATH=/usr/bin:/bin"}, dir_ / "xvfb.log");
    ASSERT_GT(xvfb_, 0);
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display_);
    for (auto until = Clock::now() + 10s; !fs::exists(socket); std::this_thread::sleep_for(10ms))
      ASSERT_LT(Clock::now(), until) << quor::testing::ReadFile(dir_ / "xvfb.log");
    const std::string name = ":" + std::to_string(display_);
    for (auto until = Clock::now() + 10s;; std::this_thread::sleep_for(20ms)) {
      x_ = xcb_connect(name.c_str(), nullptr);
      if (!xcb_connection_has_error(x_)) break;
      xcb_disconnect(x_);
      x_ = nullptr;
      ASSERT_LT(Clock::now(), until) << "no X connection";
    }
  }
  void TearDown() override {
    Stop(program_);
    if (x_) xcb_disconnect(x_);
    Stop(xvfb_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  int display_ = -1;
  pid_t xvfb_ = -1, program_ = -1;
  xcb_connection_t* x_ = nullptr;
};

TEST_F(ConsoleDisplayTest, MainWindowShowsTheUsersOfTwoClients) {
  const fs::path program = dir_ / "QuorServerALL";
  const int port = quor::testing::InstallProgram(program);

  const auto started = Clock::now();
  program_ = Spawn({program.string()},
                   {"PATH=/usr/bin:/bin", "DISPLAY=:" + std::to_string(display_), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                    "LANG=C.UTF-8", "HOME=" + dir_.string(), "QT_QPA_PLATFORM=xcb"},
                   dir_ / "program.log");
  ASSERT_GT(program_, 0);

  // Two desktop clients log in as soon as the port accepts.
  quor::rpc::RpcClient a, b;
  for (;; std::this_thread::sleep_for(20ms)) {
    try {
      a.Connect("127.0.0.1", static_cast<uint16_t>(port));
      break;
    } catch (const std::exception&) {
      ASSERT_LT(Clock::now() - started, kShowLimit) << quor::testing::ReadFile(dir_ / "program.log");
    }
  }
  b.Connect("127.0.0.1", static_cast<uint16_t>(port));
  struct Login {
    quor::rpc::RpcClient& client;
    const char *key, *computer, *address, *user;
  } logins[] = {{a, "{A1}", "财务室", "192.168.1.20", "李四"}, {b, "{B2}", "仓库", "192.168.1.31", "王五"}};
  for (Login& l : logins) {
    const uint32_t object = l.client.CreateObject(kProgId);
    using quor::com::Arg;
    std::vector<Arg> args = {quor::Variant(l.key), quor::Variant("Acc1"), quor::Variant("op"), quor::Variant(l.computer),
                             quor::Variant(l.address), quor::Variant(l.user), quor::Variant(""), quor::Variant(""),
                             quor::Variant(""), quor::Variant(""), quor::Variant(""), Arg::Ref(), Arg::Ref()};
    quor::com::InvokeResult r = l.client.Invoke(object, "RegisterClientSession", args);
    ASSERT_TRUE(r.ok()) << r.errorText;
  }

  // The window comes up by itself (no tray on a bare X server) and redraws with the two users.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
  std::optional<Shown> shown;
  QImage image;
  for (;; std::this_thread::sleep_for(50ms)) {
    ASSERT_LT(Clock::now() - started, kShowLimit) << quor::testing::ReadFile(dir_ / "program.log");
    if (!shown) shown = FindWindow(x_, root);
    if (!shown) continue;
    image = Grab(x_, *shown);
    // The list shows its rows only once the redraw has run: look for the second user's row,
    // which differs from the empty row below it.
    const int rowTop = 32 + 26 + 21 + 18;  // title panel, mobile panel, menu, header
    if (image.isNull() || image.height() < rowTop + 40) continue;
    QImage row2 = image.copy(0, rowTop + 17, image.width(), 14);
    QImage row4 = image.copy(0, rowTop + 17 * 3, image.width(), 14);
    if (DifferingBands(row2, row4) > 0) break;
  }
  EXPECT_GT(shown->width, 300);
  const std::string log = quor::testing::ReadFile(dir_ / "program.log");
  EXPECT_NE(log.find("listening on port " + std::to_string(port)), std::string::npos) << log;

  if (const char* out = std::getenv("QUOR_CONSOLE_SCREENSHOT")) {
    std::this_thread::sleep_for(300ms);  // let the last paint settle
    ASSERT_TRUE(Grab(x_, *shown).save(out, "PNG"));
  }
}

// A port taken by someone else: the start-up says so in a box captioned with its own text alone,
// beside the window captioned with the program's title alone; a stop request while the box is
// open ends the program.
TEST_F(ConsoleDisplayTest, PortErrorBoxKeepsItsCaptionAndAStopRequestEndsTheProgram) {
  const fs::path program = dir_ / "QuorServerALL";
  const int port = quor::testing::InstallProgram(program);
  const int taken = quor::testing::TakeLoopbackPort(port);
  ASSERT_GE(taken, 0);

  program_ = Spawn({program.string()},
                   {"PATH=/usr/bin:/bin", "DISPLAY=:" + std::to_string(display_), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                    "LANG=C.UTF-8", "HOME=" + dir_.string(), "QT_QPA_PLATFORM=xcb"},
                   dir_ / "program.log");
  ASSERT_GT(program_, 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
  std::optional<Shown> box, window;
  for (auto until = Clock::now() + 30s; !box || !window; std::this_thread::sleep_for(50ms)) {
    ASSERT_LT(Clock::now(), until) << quor::testing::ReadFile(dir_ / "program.log");
    if (!box) box = FindWindow(x_, root, "Socket 连接服务程序", true);
    if (!window) window = FindWindow(x_, root, kTitle, true);
  }

  kill(program_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (auto until = Clock::now() + 30s; !ended && Clock::now() < until; std::this_thread::sleep_for(20ms))
    ended = waitpid(program_, &status, WNOHANG) == program_;
  if (ended) program_ = -1;
  close(taken);
  ASSERT_TRUE(ended) << quor::testing::ReadFile(dir_ / "program.log");
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

}  // namespace
