#pragma once
// RAII owners for GObjects and C resources.
//
//   GObjectPtr<T>::adopt(p)  takes over a reference the caller already owns
//   GObjectPtr<T>::ref(p)    adds a reference of its own
//   GObjectPtr<T>::ref_sink(p) for floating objects (widgets before packing)
//
//   CPtr<T, fn>              unique_ptr whose deleter calls fn (g_free,
//                            g_error_free, curl_easy_cleanup, ...)
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace ostrel {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr) {
    if (m_ptr) g_object_ref(m_ptr);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  [[nodiscard]] static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  [[nodiscard]] static GObjectPtr ref(T* p) {
    if (p) g_object_ref(p);
    return GObjectPtr(p);
  }
  [[nodiscard]] static GObjectPtr ref_sink(T* p) {
    if (p) g_object_ref_sink(p);
    return GObjectPtr(p);
  }

  void reset() {
    if (auto* p = std::exchange(m_ptr, nullptr)) g_object_unref(p);
  }
  [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }
  [[nodiscard]] T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

 private:
  explicit GObjectPtr(T* p) : m_ptr(p) {}
  T* m_ptr = nullptr;
};

template <auto Fn>
struct CDeleter {
  template <class P>
  void operator()(P* p) const {
    if (p) Fn(p);
  }
};

template <class T, auto Fn>
using CPtr = std::unique_ptr<T, CDeleter<Fn>>;

using GCharPtr = CPtr<gchar, g_free>;
using GErrorPtr = CPtr<GError, g_error_free>;
using GBytesPtr = CPtr<GBytes, g_bytes_unref>;
using GVariantPtr = CPtr<GVariant, g_variant_unref>;

}  // namespace ostrel
