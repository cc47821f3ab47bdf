#include "platform/x11/compound_text.h"

#include "core/text.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelto::platform::x11 {

struct CompoundTextDecoder::Xlib {
    Display* display = nullptr;
    ::Atom compound_text = None;

    ~Xlib() {
        if (display) XCloseDisplay(display);
    }
};

CompoundTextDecoder::CompoundTextDecoder(std::optional<std::string> display) : display_(std::move(display)) {}

CompoundTextDecoder::~CompoundTextDecoder() = default;

std::optional<std::string> CompoundTextDecoder::to_utf8(std::string_view bytes) {
    if (!opened_) {
        opened_ = true;
        Display* display = XOpenDisplay(display_ ? display_->c_str() : nullptr);
        if (!display) return std::nullopt;
        xlib_ = std::make_unique<Xlib>();
        xlib_->display = display;
        // Xlib's default for a broken connection is exit(); this display is a helper, and losing
        // the server is for the tracker's own connection to report.
        XSetIOErrorExitHandler(
            display, [](Display*, void*) {}, nullptr);
        // Xlib keeps the atom, so the conversion's own lookup of it never reaches the server.
        xlib_->compound_text = XInternAtom(display, "COMPOUND_TEXT", False);
    }
    if (!xlib_ || xlib_->compound_text == None) return std::nullopt;

    std::string value(bytes);
    XTextProperty property{};
    property.value = reinterpret_cast<unsigned char*>(value.data());
    property.encoding = xlib_->compound_text;
    property.format = 8;
    property.nitems = value.size();
    char** list = nullptr;
    int count = 0;
    // A positive answer counts characters of sets the locale lacks; the rest is still converted.
    if (Xutf8TextPropertyToTextList(xlib_->display, &property, &list, &count) < 0 || !list) return std::nullopt;
    std::string out;
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
    return text::to_valid_utf8(out);
}

}  // namespace pelto::platform::x11
