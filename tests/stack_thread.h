// Runs a test body on a thread with a chosen stack size, so that depth limits
// hold for any thread given that stack, not only for the main one.
#ifndef JNODE_TESTS_STACK_THREAD_H
#define JNODE_TESTS_STACK_THREAD_H

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

constexpr size_t kEightMiB = size_t{8} << 20;  // the usual stack of a thread

// Runs `body` on a thread with exactly `stack_bytes` of stack and waits for it.
inline void OnStack(size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

#endif  // JNODE_TESTS_STACK_THREAD_H
