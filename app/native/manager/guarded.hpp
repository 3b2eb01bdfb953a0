/*
 * Ties a value to a mutex: lock() blocks until the mutex is free and returns a handle that holds
 * it until destroyed. Pointers and references taken through the handle must not be used after
 * that.
 */
#pragma once

#include <mutex>
#include <utility>

namespace velmor::manager {

// A value reachable only while its own mutex is held.
template <typename T> class Guarded {
  public:
    class Lock {
      public:
        Lock(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}

        T* operator->() const { return value_; }
        T& operator*() const { return *value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    Lock lock() { return Lock(mutex_, value_); }

  private:
    std::mutex mutex_;
    T value_{};
};

} // namespace velmor::manager
