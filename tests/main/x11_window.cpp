/*
 * Finds top-level windows on the X display by title and either asks them to close or reports
 * whether one is shown. Each public function opens its own xcb connection to the environment's
 * display, which the Connection wrapper closes on return, and returns 0 or false when the display
 * cannot be reached. forEachTitled walks the direct children of every screen's root, matching the
 * title against _NET_WM_NAME and then WM_NAME, and hands each match to a callback. requestClose
 * and isMapped both act only on viewable windows, so hidden windows with the same title are
 * ignored.
 */
#include "x11_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace x11 {

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Interns the atom, creating it if the server does not have it yet, and waits for the reply; a
// failed request yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string windowName(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length is counted in 32-bit units, so at most 1024 bytes of the title are read; a longer
    // title comes back cut short and would not match. A property that is missing or of another
    // type has no value and gives an empty string.
    auto cookie = xcb_get_property(c, 0, window, property, type, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0) {
        return {};
    }
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

// Calls `visit` for each direct child of the root whose title is `title`.
void forEachTitled(xcb_connection_t *c, const std::string &title,
                   const std::function<void(xcb_window_t, xcb_window_t)> &visit)
{
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    // Only direct children of each root are tested, so a window placed inside another window, such
    // as a frame, is not found.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (!tree) {
            continue;
        }
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            // The UTF-8 _NET_WM_NAME is tried first; WM_NAME is fetched only when it does not
            // match.
            if (windowName(c, children[i], netName, utf8) == title ||
                windowName(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title) {
                visit(root, children[i]);
            }
        }
    }
}

Connection connectDisplay()
{
    // A null display name means the DISPLAY environment variable is used. xcb_connect returns a
    // connection object even on failure, so callers test xcb_connection_has_error rather than
    // null.
    return Connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
}

bool isViewable(xcb_connection_t *c, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    // Viewable means the window is mapped and every ancestor is mapped too; a failed request
    // counts as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

int requestClose(const QString &title)
{
    Connection c = connectDisplay();
    if (xcb_connection_has_error(c.get())) {
        return 0;
    }
    const xcb_atom_t protocols = atom(c.get(), "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c.get(), "WM_DELETE_WINDOW");
    int asked = 0;
    forEachTitled(c.get(), title.toStdString(), [&](xcb_window_t, xcb_window_t window) {
        // Only a shown window has a close button; the toolkit's hidden helper windows share the
        // title and must not be asked.
        if (!isViewable(c.get(), window)) {
            return;
        }
        // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, with format 32 so the payload
        // is read as data32.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the event goes to the client that created the window, which is
        // where WM_DELETE_WINDOW is handled.
        xcb_send_event(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        ++asked;
    });
    // xcb buffers requests, so the flush pushes the close requests to the server before the
    // connection is closed on return.
    xcb_flush(c.get());
    // Counts the windows asked, not the windows that actually closed.
    return asked;
}

bool isMapped(const QString &title)
{
    Connection c = connectDisplay();
    if (xcb_connection_has_error(c.get())) {
        return false;
    }
    bool mapped = false;
    forEachTitled(c.get(), title.toStdString(),
                  [&](xcb_window_t, xcb_window_t window) { mapped = mapped || isViewable(c.get(), window); });
    return mapped;
}

} // namespace x11
