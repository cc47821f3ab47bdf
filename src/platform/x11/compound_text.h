// COMPOUND_TEXT, the multi-charset encoding old toolkits still use for WM_NAME, converted to
// UTF-8 with Xlib's text-property conversion (glibc's iconv has no converter for it). Xlib takes
// the character sets it can decode from the process's locale (LC_CTYPE; a UTF-8 locale decodes
// them all), and needs a display of its own for the conversion, only to look up the encoding's
// atom. That display is opened on the first conversion and looked up once, so later conversions
// send nothing to the server; a server that goes away never ends the process through it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelto::platform::x11 {

class CompoundTextDecoder {
public:
    // `display` as for the XCB connection: absent means DISPLAY.
    explicit CompoundTextDecoder(std::optional<std::string> display);
    ~CompoundTextDecoder();
    CompoundTextDecoder(const CompoundTextDecoder&) = delete;
    CompoundTextDecoder& operator=(const CompoundTextDecoder&) = delete;

    // The text as UTF-8; nullopt when Xlib cannot convert it (no display, a locale it does not
    // support, text it cannot parse). Characters of sets the locale lacks are left out.
    std::optional<std::string> to_utf8(std::string_view bytes);

private:
    struct Xlib;
    std::optional<std::string> display_;
    std::unique_ptr<Xlib> xlib_;
    bool opened_ = false;
};

}  // namespace pelto::platform::x11
