#include "base/thread_group.h"

#include <new>
#include <system_error>

#include "base/format.h"
#include "base/texts.h"

namespace nimbet {

Error ThreadGroup::start(std::function<void()> body) {
  try {
    threads_.reserve(threads_.size() + 1);
    threads_.push_back(starter_ ? starter_(std::move(body)) : std::thread(std::move(body)));
  } catch (const std::system_error& e) {
    return Error::plain(format(Text::threadNotStarted, e.what()));
  } catch (const std::bad_alloc&) {
    return Error::plain(Text::threadNotStartedNoMemory);
  }
  return {};
}

void ThreadGroup::join() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

}  // namespace nimbet
