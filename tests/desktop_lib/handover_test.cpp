#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "machine_fixture.hpp"
#include "single_instance.hpp"

namespace {

namespace fs = std::filesystem;
using platform::gtk::handover_message;
using platform::gtk::parse_handover;

TEST(SingleInstance, HandOverMessages) {
  const std::string line = handover_message({"aurvik", "--hidden", "ä \"q\""}, "/home/p");
  ASSERT_EQ(line.back(), '\n');
  auto h = parse_handover(line.substr(0, line.size() - 1));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->args, (std::vector<std::string>{"aurvik", "--hidden", "ä \"q\""}));
  EXPECT_EQ(h->cwd, "/home/p");
}

TEST(SingleInstance, MalformedHandOversAreIgnored) {
  const std::string after_nul = std::string(R"({"args": [], "cwd": "/"})") + '\0' + "junk";
  EXPECT_FALSE(parse_handover(after_nul));
  for (const char* bad : {"", "not json", "[]", "null", R"({"args": ["a"]})", R"({"cwd": "/"})",
                          R"({"args": "a", "cwd": "/"})", R"({"args": [1], "cwd": "/"})",
                          R"({"args": ["a", null], "cwd": "/"})", R"({"args": [], "cwd": 7})",
                          R"({"args": [], "cwd": "/"} trailing)"})
    EXPECT_FALSE(parse_handover(bad)) << bad;
}

// What a launch in a process of its own makes of the claim: 0 first
// instance, 2 handed over (acknowledged), 1 an error, whose text lands in
// `error` when given.
int claim_in_child(
    const std::string& data_dir, int wait_ms, const std::function<void()>& then = [] {},
    const std::vector<std::string>& args = {"aurvik"}, std::string* error = nullptr) {
  int told[2];
  EXPECT_EQ(::pipe(told), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(told[0]);
    auto role = platform::gtk::single_instance_claim("com.aurvik.test", data_dir, args, wait_ms);
    if (!role)
      (void)!::write(told[1], role.error().data(), role.error().size());
    if (role && *role == platform::gtk::InstanceRole::First)
      then();
    ::_exit(!role ? 1 : *role == platform::gtk::InstanceRole::First ? 0 : 2);
  }
  ::close(told[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(told[0], buf, sizeof buf)) > 0;)
    text.append(buf, size_t(n));
  ::close(told[0]);
  if (error)
    *error = text;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RuntimeFolder : public ::testing::Test {
protected:
  void SetUp() override {
    tmp_ = testsupport::make_temp_dir("aurvik-instance-");
    folder_ = tmp_ / ("aurvik-" + std::to_string(::geteuid()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  fs::path tmp_, folder_;
  testsupport::ScopedEnv no_xdg_{"XDG_RUNTIME_DIR", std::nullopt};
  std::unique_ptr<testsupport::ScopedEnv> tmpdir_;
  void use_tmp() { tmpdir_ = std::make_unique<testsupport::ScopedEnv>("TMPDIR", tmp_.string()); }
};

TEST_F(RuntimeFolder, OnlyAFolderOfTheUsersOwnIsUsed) {
  use_tmp();
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void()> before;
    bool used;
  } cases[] = {
      {"none yet", [] {}, true},
      {"the user's, open to others",
       [&] {
         fs::create_directory(folder_);
         ::chmod(folder_.c_str(), 0777);
       },
       true},
      {"another user's",
       [&] {
         fs::create_directory(folder_);
         ::chmod(folder_.c_str(), 0777);
         if (::chown(folder_.c_str(), 65534, 65534) != 0)
           ADD_FAILURE() << "chown";
       },
       false},
      {"a link to a folder of the user's",
       [&] {
         fs::create_directory(tmp_ / "elsewhere");
         fs::create_directory_symlink(tmp_ / "elsewhere", folder_);
       },
       false},
      {"a file", [&] { std::ofstream(folder_) << "x"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's" && !root)
      continue; // only the superuser can make a folder of another user's
    fs::remove_all(folder_);
    fs::remove_all(tmp_ / "elsewhere");
    c.before();
    EXPECT_EQ(claim_in_child("/data/" + std::string(c.what), 2000), c.used ? 0 : 1);
    if (c.used) {
      struct stat st {};
      ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      // Nothing of the program's was put there.
      std::error_code ec;
      for (const auto& p : {folder_, tmp_ / "elsewhere"}) {
        if (fs::is_directory(p, ec)) {
          EXPECT_TRUE(fs::is_empty(p, ec)) << p;
        }
      }
    }
  }
}

fs::path only_file_with(const fs::path& dir, const std::string& ext) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ext)
      return e.path();
  return {};
}

int connect_unix(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// A first instance in a process of its own, until the end of the scope.
enum class Listener { Serving, Silent, OtherUser };
class FirstInstance {
public:
  FirstInstance(const fs::path& folder, Listener how) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      auto role = platform::gtk::single_instance_claim("com.aurvik.test", "/data/a", {"aurvik"});
      if (!role || *role != platform::gtk::InstanceRole::First)
        ::_exit(1);
      if (how == Listener::Serving)
        platform::gtk::single_instance_listen(
            [](const std::vector<std::string>&, const std::string&) {});
      if (how == Listener::OtherUser) {
        // The socket's name now leads to a listener of another user's.
        const fs::path sock = only_file_with(folder, ".sock");
        ::unlink(sock.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::setuid(65534) != 0 || ::listen(fd, 8) != 0)
          ::_exit(1);
      }
      (void)::write(ready[1], "r", 1); // a Silent one never accepts: launches queue unanswered
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ready_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~FirstInstance() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST_F(RuntimeFolder, AHandOverCountsOnlyWhenTheUsersOwnInstanceAcknowledgesIt) {
  use_tmp();
  {
    // Eight launches that connect and send nothing do not hold the ninth.
    FirstInstance first(folder_, Listener::Serving);
    ASSERT_TRUE(first.ready());
    std::vector<int> idle;
    idle.reserve(8);
    for (int i = 0; i < 8; ++i)
      idle.push_back(connect_unix(only_file_with(folder_, ".sock")));
    EXPECT_EQ(claim_in_child("/data/a", platform::gtk::HANDOVER_WAIT_MS), 2);
    for (int fd : idle)
      ::close(fd);
  }
  {
    // A running instance that never answers: the launch says so.
    FirstInstance hung(folder_, Listener::Silent);
    ASSERT_TRUE(hung.ready());
    EXPECT_EQ(claim_in_child("/data/a", 1500), 1);
  }
  {
    // Arguments past what the running instance reads are refused before any
    // hand-over is tried: even a running instance that never answers gets no
    // wait out of them, and the launch says why. Up to the limit they go over.
    const std::string cwd = fs::current_path().string();
    auto args_of = [&](size_t message_bytes) {
      std::vector<std::string> args{"aurvik", ""};
      const size_t base = handover_message(args, cwd).size() - 1;
      args[1].assign(message_bytes - base, 'a');
      EXPECT_EQ(handover_message(args, cwd).size() - 1, message_bytes);
      return args;
    };
    const size_t limit = platform::gtk::HANDOVER_MAX_BYTES;
    {
      FirstInstance serving(folder_, Listener::Serving);
      ASSERT_TRUE(serving.ready());
      EXPECT_EQ(claim_in_child(
                    "/data/a", platform::gtk::HANDOVER_WAIT_MS, [] {}, args_of(limit)),
                2);
    }
    FirstInstance hung(folder_, Listener::Silent);
    ASSERT_TRUE(hung.ready());
    for (size_t bytes : {limit + 1, 4 * limit}) {
      std::string error;
      EXPECT_EQ(claim_in_child(
                    "/data/a", platform::gtk::HANDOVER_WAIT_MS, [] {}, args_of(bytes), &error),
                1);
      EXPECT_NE(error.find("too long"), std::string::npos) << bytes << ": " << error;
    }
  }
  if (::geteuid() == 0) {
    // Only the superuser can stand in a listener of another user's.
    FirstInstance foreign(folder_, Listener::OtherUser);
    ASSERT_TRUE(foreign.ready());
    EXPECT_EQ(claim_in_child("/data/a", 1500), 1);
  }
}

} // namespace
