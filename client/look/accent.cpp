/*
 * Computes the accent CSS variables for a look. The accent is parsed from "#rrggbb", converted to
 * HSL, and stepped in lightness until its WCAG contrast against the style's background reaches a
 * target. Its companion colours are then derived from that HSL by fixed offsets and written back
 * as hex. Contrast is always measured on colours already rounded to hex.
 */
#include "client/look/accent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace vestrel::look {

namespace {

constexpr std::array<StyleInfo, 4> kStyles = {{
    {"lueur", "#2dd4bf", "#0b1016", "#f4f7f9", 38},
    {"aero", "#38bdf8", "#0a1a2b", "#eaf6ff", 18},
    {"sobre", "#4f8cff", "#111214", "#ffffff", 18},
    {"durnove", "#f2b544", "#1a1c22", "#f5f1e8", 18},
}};

constexpr std::string_view kDarkInk = "#14121c";
constexpr std::string_view kWhite = "#ffffff";
constexpr int kMaxSteps = 40;
constexpr double kStep = 0.02;

struct Rgb {
    double r, g, b;
};
struct Hsl {
    double h, s, l;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Rgb parseHex(std::string_view hex)
{
    // Reads the two hex digits at the offset as one byte scaled to 0–1; offsets 1, 3 and 5 skip
    // the '#'.
    auto channel = [&](size_t at) { return (hexDigit(hex[at]) * 16 + hexDigit(hex[at + 1])) / 255.0; };
    return {channel(1), channel(3), channel(5)};
}

std::string toHex(const Rgb &rgb)
{
    // Clamps to 0–1 and rounds half up to a byte; for example, 0.5 gives 127.5 + 0.5, which floors
    // to 128.
    auto byte = [](double c) { return static_cast<int>(std::floor(std::clamp(c, 0.0, 1.0) * 255 + 0.5)); };
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", byte(rgb.r), byte(rgb.g), byte(rgb.b));
    return out;
}

Hsl toHsl(const Rgb &c)
{
    const double max = std::max({c.r, c.g, c.b});
    const double min = std::min({c.r, c.g, c.b});
    const double l = (max + min) / 2;
    // A grey has no hue or saturation, and returning here also avoids dividing by a zero spread.
    if (max == min)
        return {0, 0, l};
    const double d = max - min;
    const double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    double h;
    if (max == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    else if (max == c.g)
        h = (c.b - c.r) / d + 2;
    else
        h = (c.r - c.g) / d + 4;
    return {h * 60, s, l};
}

Rgb toRgb(const Hsl &c)
{
    // Folds any hue, negative or above 360, into [0, 1); for example, −30 becomes 330/360.
    const double hue = std::fmod(std::fmod(c.h, 360.0) + 360.0, 360.0) / 360.0;
    if (c.s == 0)
        return {c.l, c.l, c.l};
    const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double p = 2 * c.l - q;
    auto channel = [&](double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 1.0 / 2)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    // Red and blue sample the hue a third of a turn on either side of green, and channel first
    // wraps t back into 0–1.
    return {channel(hue + 1.0 / 3), channel(hue), channel(hue - 1.0 / 3)};
}

std::string hslHex(const Hsl &c)
{
    return toHex(toRgb(c));
}

double luminance(std::string_view hex)
{
    // The sRGB linearisation of WCAG 2, applied to each channel before the weighted sum that gives
    // relative luminance.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const Rgb c = parseHex(hex);
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Steps the lightness by 0.02 towards legibility, at most 40 times.
Hsl legibleAccent(std::string_view accent, std::string_view background, double target)
{
    Hsl hsl = toHsl(parseHex(accent));
    // A background brighter than 0.5 luminance moves the accent darker; any other background moves
    // it lighter.
    const double direction = luminance(background) > 0.5 ? -1 : 1;
    // Each test uses the hex string, so rounding is counted. After 40 steps of 0.02 the accent is
    // returned whether or not it reached the target, and clamping can hold it at 0 or 1.
    for (int step = 0; step < kMaxSteps && contrast(hslHex(hsl), background) < target; ++step)
        hsl.l = std::clamp(hsl.l + direction * kStep, 0.0, 1.0);
    return hsl;
}

} // namespace

bool isStyle(std::string_view id)
{
    return std::any_of(kStyles.begin(), kStyles.end(), [&](const StyleInfo &s) { return s.id == id; });
}

bool isAccent(std::string_view colour)
{
    return colour.size() == 7 && colour[0] == '#' &&
           std::all_of(colour.begin() + 1, colour.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

const StyleInfo &styleInfo(std::string_view id)
{
    for (const auto &style : kStyles)
        if (style.id == id)
            return style;
    return kStyles[0];
}

double contrast(std::string_view a, std::string_view b)
{
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

nlohmann::ordered_json accentVars(std::string_view style, bool light, std::string_view accent)
{
    const StyleInfo &info = styleInfo(style);
    const std::string_view background = light ? info.lightBackground : info.darkBackground;
    const Hsl a = legibleAccent(accent, background, light ? 4.5 : 5.5);
    const std::string brass = hslHex(a);
    const double shift = info.hueShift;
    // The second accent's saturation is raised by 5% and capped at 1; for example, 0.9 becomes
    // 0.945.
    const double s2 = std::min(1.0, 1.05 * a.s);
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    vars["--color-brass"] = brass;
    vars["--color-amber"] = brass;
    vars["--color-brass-dim"] = hslHex({a.h, a.s, std::max(0.05, a.l - 0.1)});
    vars["--color-brass-2"] = hslHex({a.h + shift, s2, std::max(0.05, a.l - 0.04)});
    vars["--color-brass-light"] = hslHex({a.h, a.s, std::min(0.92, a.l + (light ? 0.06 : 0.08))});
    // The text colour on the accent is whichever of white and the dark ink contrasts more with it,
    // and white wins a tie.
    vars["--color-on-brass"] =
        std::string(contrast(kWhite, brass) >= contrast(kDarkInk, brass) ? kWhite : kDarkInk);
    vars["--accent-2"] = hslHex({a.h + shift, s2, a.l});
    vars["--color-glow-top"] = hslHex({a.h, std::min(1.0, 0.6 * a.s), light ? 0.95 : 0.16});
    return vars;
}

nlohmann::ordered_json lookVars(std::string_view style, bool light, const std::optional<std::string> &accent)
{
    const bool chosen = accent && isAccent(*accent);
    // An accent string that fails isAccent counts as not chosen, so durnove returns no variables
    // and any other style falls back to its own accent.
    if (styleInfo(style).id == "durnove" && !chosen)
        return nlohmann::ordered_json::object();
    return accentVars(style, light, chosen ? std::string_view(*accent) : styleInfo(style).accent);
}

} // namespace vestrel::look
