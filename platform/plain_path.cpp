// Which paths name an ordinary file or folder on Windows (see files.h), checked alike by both back
// ends.
#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace platform {
namespace {

bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool isAsciiLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }

char16_t asciiUpper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit; }

bool equalsIgnoringAsciiCase(std::u16string_view text, std::u16string_view upper)
{
    if (text.size() != upper.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (asciiUpper(text[k]) != upper[k]) return false;
    }
    return true;
}

// The port numbers of COM and LPT devices: 1 to 9, and the superscript one, two and three of
// ISO 8859-1, which Windows takes as digits there too.
bool isPortDigit(char16_t unit)
{
    return (unit >= u'1' && unit <= u'9') || unit == u'\u00B9' || unit == u'\u00B2' || unit == u'\u00B3';
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 or LPT1 to LPT9 (or with a superscript digit),
// whatever follows the first dot: Windows opens the device for "aux.txt" too, and ignores spaces
// before the dot.
bool isDeviceName(std::u16string_view component)
{
    std::u16string_view base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (equalsIgnoringAsciiCase(base, device)) return true;
    }
    if (base.size() != 4 || !isPortDigit(base[3])) return false;
    const std::u16string_view prefix = base.substr(0, 3);
    return equalsIgnoringAsciiCase(prefix, u"COM") || equalsIgnoringAsciiCase(prefix, u"LPT");
}

// What Windows refuses in a name: control characters, the colon of a stream, and the characters
// that its shell and wildcards take.
bool hasReservedCharacter(std::u16string_view component)
{
    for (const char16_t unit : component) {
        if (unit < 0x20 || std::u16string_view(u":<>\"|?*").find(unit) != std::u16string_view::npos) return true;
    }
    return false;
}

bool isPlainComponent(std::u16string_view component)
{
    if (component.empty() || component == u"." || component == u"..") return true;
    const char16_t last = component.back();
    return !hasReservedCharacter(component) && last != u'.' && last != u' ' && !isDeviceName(component);
}

// "\\.\" and "\\?\" open the namespaces of devices ("\\.\PhysicalDrive0") and of the object
// manager ("\\?\GLOBALROOT\Device\..."), whatever follows; Windows takes "/" for "\" in them.
bool isDeviceNamespace(std::u16string_view path)
{
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == u'.' || path[2] == u'?') &&
           (path.size() == 3 || isSeparator(path[3]));
}

}  // namespace

bool isPlainPath(const char16_t* path)
{
    std::u16string_view rest(path);
    if (isDeviceNamespace(rest)) return false;
    // A leading drive ("C:") is the one place a colon belongs; drives are letters.
    if (rest.size() >= 2 && rest[1] == u':' && isAsciiLetter(rest[0])) rest.remove_prefix(2);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        if (!isPlainComponent(rest.substr(0, end))) return false;
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return true;
}

}  // namespace platform
