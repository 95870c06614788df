// Prints where the window's pointer targets lie, in pixels of the client area, for the scripts
// that drive the real program through the X server: the same tables that place and paint them.

#include "key_layout.h"
#include "window_layout.h"

#include <cstdio>

namespace {

void printRect(const char *name, const QRect &r)
{
    std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
}

} // namespace

int main()
{
    namespace L = WindowLayout;
    std::printf("client %d %d\n", fromTwips(L::ClientWidth), fromTwips(L::ClientHeight));
    printRect("panel", L::Panel3D3.toPixels());
    printRect("command1", L::Command1.toPixels());
    printRect("picture1", L::Picture1.toPixels());
    for (int k = 0; k < KeyLayout::KeyCount; ++k) {
        const KeyRect r = KeyLayout::pixels(k);
        std::printf("key %d %d %d %d %d %s\n", k, r.left, r.top, r.width, r.height,
                    KeyLayout::isBlack(k) ? "black" : "white");
    }
    return 0;
}
