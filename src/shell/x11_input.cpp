/*
 * Turns raw key, button and motion events from the X server into bare notices that input happened.
 * The set-up runs on the calling thread: library functions are resolved, a display is opened, the
 * extension is checked and events are selected. A detached thread then blocks on that connection
 * and calls the receiver, with an atomic flag shared between the two to merge bursts.
 */
#include "shell/x11_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace ostrel::shell {
namespace {

// decltype takes the signatures from the headers without using the functions, so this code needs
// no link-time symbol from either library.
struct XLib {
  decltype(&XOpenDisplay) open_display;
  decltype(&XQueryExtension) query_extension;
  decltype(&XNextEvent) next_event;
  decltype(&XGetEventData) get_event_data;
  decltype(&XFreeEventData) free_event_data;
  decltype(&XDefaultRootWindow) default_root;
  decltype(&XFlush) flush;
  decltype(&XISelectEvents) select_events;
  decltype(&XIQueryVersion) query_version;
};

template <class F>
bool load(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

bool load_xlib(XLib& x) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void* xi = dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11 || !xi) return false;
  // Stops at the first missing symbol, so the table is complete only when this returns true.
  return load(x11, "XOpenDisplay", x.open_display) && load(x11, "XQueryExtension", x.query_extension) &&
         load(x11, "XNextEvent", x.next_event) && load(x11, "XGetEventData", x.get_event_data) &&
         load(x11, "XFreeEventData", x.free_event_data) && load(x11, "XDefaultRootWindow", x.default_root) &&
         load(x11, "XFlush", x.flush) && load(xi, "XISelectEvents", x.select_events) &&
         load(xi, "XIQueryVersion", x.query_version);
}

}  // namespace

void start_raw_input_thread(std::function<void(std::function<void()> rearm)> forward) {
  XLib x{};
  if (!load_xlib(x)) return;
  Display* display = x.open_display(nullptr);
  if (!display) return;
  int opcode = 0, first_event = 0, first_error = 0;
  if (!x.query_extension(display, "XInputExtension", &opcode, &first_event, &first_error)) return;
  int major = 2, minor = 0;
  // The client states its XInput version, 2.0 here, before it selects events.
  if (x.query_version(display, &major, &minor) != Success) return;

  // One bit per event type: XI_RawMotion is 17, so it sets bit 1 of byte 2.
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  XISetMask(bits.data(), XI_RawButtonPress);
  XISetMask(bits.data(), XI_RawButtonRelease);
  XISetMask(bits.data(), XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  // The X server delivers raw events to root windows only.
  x.select_events(display, x.default_root(display), &mask, 1);
  x.flush(display);

  auto pending = std::make_shared<std::atomic<bool>>(false);
  // Captures by value, since the thread outlives this call.
  std::thread([x, display, opcode, pending, forward = std::move(forward)] {
    XEvent event;
    for (;;) {
      x.next_event(display, &event);
      if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode) continue;
      // Event data that was fetched must be freed, though its content is not used here.
      if (x.get_event_data(display, &event.xcookie)) x.free_event_data(display, &event.xcookie);
      // Raw events come in bursts; one forwarded notice stands for all that
      // arrive before the loop has handled it.
      if (!pending->exchange(true)) forward([pending] { pending->store(false); });
    }
  }).detach();
}

}  // namespace ostrel::shell
