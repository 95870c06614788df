#include "auto_repeat_guard.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
// The XKB header names a field after a C++ keyword; the field is not used here.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// Takes the reply and any error here: an error left to the connection would reach the toolkit
// as an event, and its warning on stderr.
template<typename Reply, typename Cookie>
ReplyPointer<Reply> replyTo(xcb_connection_t *connection, Cookie cookie,
                            Reply *(*reply)(xcb_connection_t *, Cookie, xcb_generic_error_t **))
{
    xcb_generic_error_t *error = nullptr;
    ReplyPointer<Reply> answer(reply(connection, cookie, &error));
    if (!error)
        return answer;
    std::free(error);
    return nullptr;
}

xcb_connection_t *toolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The flag belongs to the connection that asks, so it must be the toolkit's own, on which the
// key events arrive. Setting it again from a second panel changes nothing.
bool askForPressesOnly(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return false;
    const auto use = replyTo(connection,
                             xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                             xcb_xkb_use_extension_reply);
    if (!use || !use->supported)
        return false;
    constexpr std::uint32_t Detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    const auto flags = replyTo(connection,
                               xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                                        Detectable, Detectable, 0, 0, 0),
                               xcb_xkb_per_client_flags_reply);
    return flags && (flags->supported & Detectable) && (flags->value & Detectable);
}

} // namespace

AutoRepeatGuard::AutoRepeatGuard()
{
    if (xcb_connection_t *connection = toolkitConnection())
        m_repeatsAsPresses = askForPressesOnly(connection);
}

bool AutoRepeatGuard::isKeyUp(std::uint32_t nativeScanCode) const
{
    // The server makes a repeat's release and press at one go, so by the time it answers it has
    // pressed the key again unless the key has really come up.
    return m_repeatsAsPresses || !isKeyDown(nativeScanCode);
}

bool AutoRepeatGuard::isKeyDown(std::uint32_t nativeScanCode) const
{
    constexpr std::uint32_t KeymapBits = sizeof(xcb_query_keymap_reply_t::keys) * 8;
    xcb_connection_t *connection = toolkitConnection();
    if (!connection || nativeScanCode >= KeymapBits)
        return false;
    const auto keymap = replyTo(connection, xcb_query_keymap(connection), xcb_query_keymap_reply);
    return keymap && (keymap->keys[nativeScanCode / 8] & (1u << (nativeScanCode % 8)));
}
