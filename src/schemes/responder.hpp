#pragma once
// The one-shot answer path of a scheme request.
//
// A Responder is handed to the scheme handler with each request. respond()
// may be called from any thread, at most once (later calls do nothing); the
// request is always finished on the main thread, through the default
// GMainContext. A Responder destroyed without an answer leaves the request
// open: the page's fetch stays pending until its web view goes.
#include <atomic>
#include <functional>
#include <memory>

#include "schemes/request.hpp"

// WebKit's own struct tag, declared here so this header need not include WebKit.
using WebKitURISchemeRequest = struct _WebKitURISchemeRequest;  // NOLINT(bugprone-reserved-identifier)

namespace ostrel::schemes {

class Responder {
 public:
  // Where an answer goes; implemented for WebKitGTK requests and for plain
  // callbacks.
  struct Sink {
    virtual ~Sink() = default;
    virtual void deliver(Answer answer) = 0;
  };

  Responder() = default;
  explicit Responder(std::unique_ptr<Sink> sink) : m_sink(sink.release()) {}
  Responder(Responder&& other) noexcept : m_sink(other.m_sink.exchange(nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Main thread: answers `request` (this takes its own reference).
  [[nodiscard]] static Responder for_request(WebKitURISchemeRequest* request);
  // A responder that hands the answer to `callback` on the responding thread;
  // for handlers tested without WebKitGTK.
  [[nodiscard]] static Responder with_callback(std::function<void(Answer)> callback);

  void respond(Answer answer);
  // True until respond() has been called (or the responder moved from).
  [[nodiscard]] bool pending() const { return m_sink.load() != nullptr; }

 private:
  std::atomic<Sink*> m_sink{nullptr};
};

}  // namespace ostrel::schemes
