#include "tray/x11_windows_posix.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/product.h"

namespace {

// Only the beginning of a title is compared with the product's name (the page's title), so
// only that much of it is asked for.
constexpr std::uint32_t kTitleLongs = (kProductName.size() + 3) / 4;
// A client list is read whole: cut short, the stacking list would lose its front-most end.
constexpr std::uint32_t kMostWindows = 1 << 16;
// _NET_ACTIVE_WINDOW's source indication for a pager or other tool: window managers honour it
// at once, where a request from an application may only make a taskbar entry flash.
constexpr std::uint32_t kSourcePager = 2;

// QueryClientIds, which names the process behind a client, came with X Resource 1.2.
constexpr std::uint16_t kResMajor = 1;
constexpr std::uint16_t kResMinor = 2;

enum Atom { kClientListStacking, kClientList, kActiveWindow, kNetWmName, kAtomCount };
constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME"};

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;
using PropertyReply = Reply<xcb_get_property_reply_t>;

xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type, std::uint32_t longs) {
  return xcb_get_property(connection, false, window, property, type, 0, longs);
}

// Null when the window has gone since it was listed (its error is dropped), as when absent.
PropertyReply propertyReply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  return PropertyReply(xcb_get_property_reply(connection, cookie, nullptr));
}

std::vector<xcb_window_t> windowsOf(const PropertyReply& reply) {
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return {};
  const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  return {first, first + reply->value_len};
}

// Any 8-bit text type will do: the prefix is ASCII, written alike in every encoding X titles
// use (UTF8_STRING, STRING, COMPOUND_TEXT). Nothing when the window has no such property.
std::optional<std::string_view> textOf(const PropertyReply& reply) {
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  return std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          reply->value_len);
}

// A window's resource id carries the id of the client that created it in the bits outside the
// resource id mask (the same mask for every client of a server); the server answers for that
// client. Zero is the server's own (the root), and a query for client zero would ask about
// every client.
xcb_res_query_client_ids_cookie_t askOwner(xcb_connection_t* connection, xcb_window_t window,
                                           std::uint32_t resourceIdMask) {
  const xcb_res_client_id_spec_t asked{window & ~resourceIdMask,
                                       XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return xcb_res_query_client_ids(connection, 1, &asked);
}

// The process that made the client's connection, as the server saw it on the socket. Nothing
// when it cannot tell (a client over the network, or one whose process it could not learn),
// when the window was the server's own, or when the answer is about another client than asked.
std::optional<std::uint32_t> ownerOf(const Reply<xcb_res_query_client_ids_reply_t>& reply,
                                     xcb_window_t window, std::uint32_t resourceIdMask) {
  const std::uint32_t client = window & ~resourceIdMask;
  if (!reply || client == 0) return std::nullopt;
  std::optional<std::uint32_t> owner;
  int answers = 0;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
       xcb_res_client_id_value_next(&ids)) {
    const xcb_res_client_id_value_t* id = ids.data;
    const auto& [about, bytes] = *id;  // the client and the kind of id; the value's size
    if (about.mask != XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) continue;
    ++answers;
    if (about.client == client && xcb_res_client_id_value_value_length(id) == 1) {
      owner = *xcb_res_client_id_value_value(id);
    }
  }
  if (answers != 1) return std::nullopt;
  return owner;
}

}  // namespace

// A Wayland-native browser's windows are no X clients, so they are never listed: the answer is
// then false and the caller opens a new window. Each stage's requests all go out before any
// answer is awaited: four round trips after connecting, however many windows there are.
//
// Whose a window is comes from the server, never from the window: _NET_WM_PID is a property
// like any other, which any client may set on its own window to any number, ours included.
// The X Resource extension names the process behind the client that created the window, as
// the server learnt it from the connection's socket. Where the server cannot tell (no such
// extension, a client over the network), no window is ours: the caller then opens a new one,
// which costs the user a moment, where a window taken on its own word could be anybody's.
bool raiseAppWindow(std::span<const std::uint32_t> processIds, const std::string& display) {
  if (processIds.empty()) return false;  // no browser of ours runs: no need to ask X
  int screenNumber = 0;
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(
      xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber), &xcb_disconnect);
  xcb_connection_t* connection = owned.get();
  if (xcb_connection_has_error(connection)) return false;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) return false;
  const xcb_window_t root = screens.data->root;

  std::array<xcb_intern_atom_cookie_t, kAtomCount> atomCookies{};
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    atomCookies[i] = xcb_intern_atom(
        connection, false, static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
  }
  // Asked now and read after the atoms, so that it costs no round trip of its own.
  xcb_prefetch_extension_data(connection, &xcb_res_id);
  std::array<xcb_atom_t, kAtomCount> atoms{};
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    // What is left unread when one fails goes with the connection.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, atomCookies[i], nullptr));
    if (!reply) return false;
    atoms[i] = reply->atom;
  }
  // Owned by the connection, not freed here.
  const xcb_query_extension_reply_t* resource = xcb_get_extension_data(connection, &xcb_res_id);
  if (!resource || !resource->present) return false;

  const auto stackingCookie =
      askProperty(connection, root, atoms[kClientListStacking], XCB_ATOM_WINDOW, kMostWindows);
  const auto listCookie =
      askProperty(connection, root, atoms[kClientList], XCB_ATOM_WINDOW, kMostWindows);
  const auto versionCookie = xcb_res_query_version(connection, kResMajor, kResMinor);
  std::vector<xcb_window_t> windows = windowsOf(propertyReply(connection, stackingCookie));
  std::reverse(windows.begin(), windows.end());  // it runs from the bottom to the top
  const PropertyReply list = propertyReply(connection, listCookie);
  if (windows.empty()) windows = windowsOf(list);
  const Reply<xcb_res_query_version_reply_t> version(
      xcb_res_query_version_reply(connection, versionCookie, nullptr));
  if (!version ||
      std::pair(version->server_major, version->server_minor) < std::pair(kResMajor, kResMinor)) {
    return false;
  }

  // The mask is the server's, alike for every client: ours tells where any window's client is.
  const std::uint32_t resourceIdMask = xcb_get_setup(connection)->resource_id_mask;
  struct Cookies {
    xcb_get_property_cookie_t netWmName, wmName;
    xcb_res_query_client_ids_cookie_t owner;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (const xcb_window_t window : windows) {
    cookies.push_back(
        {askProperty(connection, window, atoms[kNetWmName], XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs),
         askProperty(connection, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs),
         askOwner(connection, window, resourceIdMask)});
  }
  std::optional<xcb_window_t> target;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // Every reply is read, also past the one chosen: all are on their way already.
    const PropertyReply netWmName = propertyReply(connection, cookies[i].netWmName);
    const PropertyReply wmName = propertyReply(connection, cookies[i].wmName);
    const Reply<xcb_res_query_client_ids_reply_t> ownerReply(
        xcb_res_query_client_ids_reply(connection, cookies[i].owner, nullptr));
    if (target) continue;
    const std::optional<std::uint32_t> owner = ownerOf(ownerReply, windows[i], resourceIdMask);
    std::optional<std::string_view> title = textOf(netWmName);
    if (!title) title = textOf(wmName);
    if (owner && std::ranges::find(processIds, *owner) != processIds.end() && title &&
        title->starts_with(kProductName)) {
      target = windows[i];
    }
  }
  if (!target) return false;

  // A minimised window stays in the client list; the window manager restores it to activate it.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = *target;
  message.type = atoms[kActiveWindow];
  message.data.data32[0] = kSourcePager;
  message.data.data32[1] = XCB_CURRENT_TIME;
  const xcb_void_cookie_t sent = xcb_send_event_checked(
      connection, false, root,
      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
      reinterpret_cast<const char*>(&message));
  // Awaiting the server's verdict makes sure it has the request before the connection closes:
  // xcb_disconnect drops whatever is still buffered.
  const Reply<xcb_generic_error_t> error(xcb_request_check(connection, sent));
  return !error && !xcb_connection_has_error(connection);
}
