#pragma once
// Looks at another process's window from outside, on the X server: whether
// it is on the screen (mapped) and whether it has painted anything yet (a
// window that has not is left black).

#include <poll.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

class WindowProbe {
 public:
  WindowProbe() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) == 0) {
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
      pidAtom_ = Atom("_NET_WM_PID");
    }
  }
  ~WindowProbe() { xcb_disconnect(connection_); }
  WindowProbe(const WindowProbe&) = delete;
  WindowProbe& operator=(const WindowProbe&) = delete;

  bool Connected() const { return root_ != XCB_NONE; }

  // The process's viewable top-level window, or none.
  xcb_window_t ViewableWindowOf(pid_t pid) {
    for (const xcb_window_t window : TopLevels()) {
      if (PidOf(window) != pid) continue;
      auto* attributes = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, window), nullptr);
      const bool viewable =
          attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attributes);
      if (viewable) return window;
    }
    return XCB_NONE;
  }

  // From now on, top-level windows mapped and unmapped are reported to
  // WaitForMap and WaitForUnmap.
  void WatchMaps() {
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }

  // Waits, without polling the server, until the process maps a top-level
  // window (with this title, when one is given); none when the time is up first.
  xcb_window_t WaitForMap(pid_t pid, std::chrono::steady_clock::time_point deadline,
                          const std::string& title = {}) {
    while (const auto change = NextChange(deadline)) {
      if (change->mapped && PidOf(change->window) == pid &&
          (title.empty() || Title(change->window) == title)) {
        return change->window;
      }
    }
    return XCB_NONE;
  }

  // Waits until the window is unmapped (closed or hidden); false when the time is up first.
  bool WaitForUnmap(xcb_window_t window, std::chrono::steady_clock::time_point deadline) {
    while (const auto change = NextChange(deadline)) {
      if (!change->mapped && change->window == window) return true;
    }
    return false;
  }

  // The window's title as its program set it (UTF-8).
  std::string Title(xcb_window_t window) {
    auto* property =
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, Atom("_NET_WM_NAME"),
                                                Atom("UTF8_STRING"), 0, 1024),
                               nullptr);
    std::string title;
    if (property != nullptr) {
      title.assign(static_cast<const char*>(xcb_get_property_value(property)),
                   static_cast<std::size_t>(xcb_get_property_value_length(property)));
    }
    free(property);
    return title;
  }

  // Whether any pixel of a block near the window's top-left corner is not black.
  bool Painted(xcb_window_t window) {
    auto* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 2, 2, 16, 16, ~0u), nullptr);
    if (image == nullptr) return false;
    const std::uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    bool painted = false;
    for (int i = 0; i < length; i += 4) {
      painted = painted || (data[i] | data[i + 1] | data[i + 2]) != 0;  // BGRx
    }
    free(image);
    return painted;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
  }

  struct Change {
    bool mapped;  // or unmapped
    xcb_window_t window;
  };
  // The next top-level window mapped or unmapped since WatchMaps, or none by the deadline.
  std::optional<Change> NextChange(std::chrono::steady_clock::time_point deadline) {
    pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::optional<Change> change;
        switch (event->response_type & 0x7F) {
          case XCB_MAP_NOTIFY:
            change = Change{true, reinterpret_cast<xcb_map_notify_event_t*>(event)->window};
            break;
          case XCB_UNMAP_NOTIFY:
            change = Change{false, reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window};
            break;
        }
        free(event);
        if (change) return change;
      }
      poll(&descriptor, 1, 5);
    }
    return std::nullopt;
  }

  std::vector<xcb_window_t> TopLevels() {
    std::vector<xcb_window_t> windows;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    free(tree);
    return windows;
  }

  pid_t PidOf(xcb_window_t window) {
    if (pidAtom_ == XCB_NONE) return -1;
    auto* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    pid_t pid = -1;
    if (property != nullptr && xcb_get_property_value_length(property) == 4) {
      pid = static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(property)));
    }
    free(property);
    return pid;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t pidAtom_ = XCB_NONE;
};
