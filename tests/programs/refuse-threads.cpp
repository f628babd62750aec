// Preloaded into the tool, refuses every thread that the C++ library is
// asked for past the first THREADS_GRANTED, as a process or address-space
// limit would: the threads that GLib starts for itself are left alone,
// for it aborts without them.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> granted{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  Dl_info caller{};
  if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname &&
      std::strstr(caller.dli_fname, "libstdc++")) {
    const char* limit = std::getenv("THREADS_GRANTED");
    if (limit && granted.fetch_add(1) >= std::atoi(limit)) return EAGAIN;
  }
  return create(thread, attributes, start, argument);
}
