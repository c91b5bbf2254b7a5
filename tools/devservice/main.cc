// nimbet-devservice: a local stand-in for the account service, for tests and
// for trying pairing, installing, updating and collections on one machine.
// See README.md.

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "accounts.h"
#include "base/path.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "sample_pet.h"
#include "service.h"

namespace {

using namespace nimbet;
using namespace nimbet::devservice;

const char kUsage[] =
    "usage: nimbet-devservice (--pets DIR | --sample) [--port N] [options]\n"
    "  --pets DIR            serve every sub-folder of DIR as a pet (its name is the pet id)\n"
    "  --sample              serve the project's sample pet (written to a temporary folder)\n"
    "  --port N              listen on 127.0.0.1:N; 0 picks a free port (default 8787)\n"
    "  --pair-code CODE      the first pair code (default: a random one); printed on start\n"
    "  --pair-ttl SECONDS    lifetime of pair codes (default 600)\n"
    "  --device ID:SECRET    a device credential known from the start (repeatable)\n"
    "  --collections FILE    answer the collection list with this JSON file\n"
    "  --forbidden-pet ID    answer requests for this pet with pet_forbidden (repeatable)\n"
    "  --ready-file FILE     write the base URL into FILE once listening\n"
    "  --quiet               no request log\n";

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "nimbet-devservice: " << problem << "\n" << kUsage;
  std::exit(2);
}

struct Arguments {
  std::string pets;
  bool sample = false;
  int port = 8787;
  std::optional<std::string> pairCode;
  int pairTtl = 600;
  std::vector<Device> devices;
  std::optional<std::string> collections;
  std::set<std::string> forbidden;
  std::optional<std::string> readyFile;
  bool quiet = false;
};

Arguments parseArguments(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    auto number = [&](int low, int high) {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < low || n > high) usage("bad number for " + arg + ": " + v);
      return static_cast<int>(n);
    };
    if (arg == "--pets") {
      a.pets = value();
    } else if (arg == "--sample") {
      a.sample = true;
    } else if (arg == "--port") {
      a.port = number(0, 65535);
    } else if (arg == "--pair-code") {
      a.pairCode = value();
      if (canonicalCode(*a.pairCode).empty()) usage("not a pair code: " + *a.pairCode);
    } else if (arg == "--pair-ttl") {
      a.pairTtl = number(1, 365 * 24 * 3600);
    } else if (arg == "--device") {
      const std::string v = value();
      const std::size_t colon = v.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) usage("--device needs ID:SECRET");
      a.devices.push_back(Device{v.substr(0, colon), v.substr(colon + 1)});
    } else if (arg == "--collections") {
      a.collections = value();
    } else if (arg == "--forbidden-pet") {
      a.forbidden.insert(value());
    } else if (arg == "--ready-file") {
      a.readyFile = value();
    } else if (arg == "--quiet") {
      a.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (a.pets.empty() && !a.sample) usage("--pets DIR or --sample is required");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv);

  // Signals are taken by one thread with sigwait; every other thread
  // (including the server's pool) inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string work = (std::filesystem::temp_directory_path() / "nimbet-devservice-XXXXXX").string();
  if (mkdtemp(work.data()) == nullptr) {
    std::perror("nimbet-devservice: mkdtemp");
    return 1;
  }
  const std::string cache = work + "/archives";
  std::filesystem::create_directories(cache);
  auto cleanup = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
  };

  std::string pets = args.pets;
  if (pets.empty()) {
    pets = work + "/pets";
    if (!samplepet::writeSamplePet(pets + "/sample")) {
      std::cerr << "nimbet-devservice: cannot write the sample pet\n";
      cleanup();
      return 1;
    }
  } else if (args.sample) {
    std::cerr << "nimbet-devservice: --sample ignored, serving " << pets << "\n";
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(pets, ec)) {
    std::cerr << "nimbet-devservice: not a folder: " << pets << "\n";
    cleanup();
    return 1;
  }

  Accounts accounts{std::chrono::seconds(args.pairTtl)};
  for (const Device& d : args.devices) accounts.addDevice(d);
  const std::string code = accounts.issueCode(args.pairCode);

  ServiceOptions options;
  options.petsFolder = pets;
  options.cacheFolder = cache;
  options.collectionsFile = args.collections;
  options.forbiddenPets = args.forbidden;
  options.quiet = args.quiet;
  Service service(options, accounts);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_payload_max_length(1 << 20);
  // Loopback only: this service hands out credentials to anyone who asks.
  int port = args.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "nimbet-devservice: cannot listen on 127.0.0.1:" << args.port << "\n";
    cleanup();
    return 1;
  }

  service.install(server, port);

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("nimbet-devservice: serving %s on %s\nNIMBET_API_BASE=%s\npair code: %s (valid for %d s)\n",
              pets.c_str(), base.c_str(), base.c_str(), code.c_str(), args.pairTtl);
  std::fflush(stdout);
  if (args.readyFile) {
    const std::filesystem::path ready = pathFromUtf8(*args.readyFile);
    if (Error e = writeFileAtomically(ready.parent_path().empty() ? "." : ready.parent_path(),
                                      utf8Path(ready.filename()), ".ready-", base + "\n")) {
      std::cerr << "nimbet-devservice: " << e.text() << "\n";
      cleanup();
      return 1;
    }
  }

  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    service.stop();
    server.stop();
  });
  server.listen_after_bind();
  service.stop();
  // Wake the signal thread if the server ended on its own.
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  cleanup();
  if (!args.quiet) std::fprintf(stderr, "nimbet-devservice: stopped\n");
  return 0;
}
