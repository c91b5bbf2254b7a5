#pragma once
// Starts nimbet-devservice for native integration tests: a child process on
// a free loopback port, stopped with SIGTERM when the object goes away.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#ifndef NIMBET_DEVSERVICE_PATH
#error "NIMBET_DEVSERVICE_PATH must name the nimbet-devservice binary"
#endif

extern char** environ;

namespace nimbet::testing_devservice {

class Process {
 public:
  // Serves `petsFolder`; `extra` are further command-line arguments.
  explicit Process(const std::string& petsFolder, std::vector<std::string> extra = {}) {
    const std::string ready = scratch_.sub("ready");
    std::vector<std::string> args{NIMBET_DEVSERVICE_PATH, "--pets", petsFolder, "--port", "0",
                                  "--ready-file", ready, "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      if (Result<std::string> text = readFile(pathFromUtf8(ready)); text.ok() && !text.value().empty()) {
        base_ = text.value().substr(0, text.value().find('\n'));
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~Process() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // "http://127.0.0.1:PORT", or empty when the service did not start.
  const std::string& base() const { return base_; }

 private:
  TempDir scratch_;
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace nimbet::testing_devservice
