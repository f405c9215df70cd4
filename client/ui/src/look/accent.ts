// The accent variables: the chosen accent moved in lightness until it reads on the style's
// background, then its companions. The core computes the same values for the start-up cache.
import type { StyleId } from "../operations";
import { styleInfo } from "./styles";

type Rgb = [number, number, number];
export interface Hsl {
  h: number;
  s: number;
  l: number;
}

export function parseHex(hex: string): Rgb {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255) as Rgb;
}

export function toHex([r, g, b]: Rgb): string {
  return "#" + [r, g, b].map((c) => Math.round(Math.min(1, Math.max(0, c)) * 255).toString(16).padStart(2, "0")).join("");
}

export function rgbToHsl([r, g, b]: Rgb): Hsl {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return { h: 0, s: 0, l };
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return { h: h * 60, s, l };
}

export function hslToRgb({ h, s, l }: Hsl): Rgb {
  const hue = (((h % 360) + 360) % 360) / 360;
  if (s === 0) return [l, l, l];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [channel(hue + 1 / 3), channel(hue), channel(hue - 1 / 3)];
}

export const hslHex = (hsl: Hsl) => toHex(hslToRgb(hsl));

// WCAG 2 relative luminance and contrast ratio.
export function luminance(hex: string): number {
  const [r, g, b] = parseHex(hex).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

const DARK_INK = "#14121c";

// Steps the accent's lightness by 0.02 towards legibility, at most 40 times; the contrast is
// measured on the colour as it will be written.
export function legibleAccent(accent: string, background: string, target: number): Hsl {
  const hsl = rgbToHsl(parseHex(accent));
  const direction = luminance(background) > 0.5 ? -1 : 1;
  for (let step = 0; step < 40 && contrast(hslHex(hsl), background) < target; step++) {
    hsl.l = Math.min(1, Math.max(0, hsl.l + direction * 0.02));
  }
  return hsl;
}

export function accentVars(style: StyleId, theme: "light" | "dark", accent: string): Record<string, string> {
  const info = styleInfo(style);
  const background = info.background[theme];
  const { h, s, l } = legibleAccent(accent, background, theme === "light" ? 4.5 : 5.5);
  const brass = hslHex({ h, s, l });
  const shift = info.hueShift;
  const onBrass = contrast("#ffffff", brass) >= contrast(DARK_INK, brass) ? "#ffffff" : DARK_INK;
  return {
    "--color-brass": brass,
    "--color-amber": brass,
    "--color-brass-dim": hslHex({ h, s, l: Math.max(0.05, l - 0.1) }),
    "--color-brass-2": hslHex({ h: h + shift, s: Math.min(1, 1.05 * s), l: Math.max(0.05, l - 0.04) }),
    "--color-brass-light": hslHex({ h, s, l: Math.min(0.92, l + (theme === "light" ? 0.06 : 0.08)) }),
    "--color-on-brass": onBrass,
    "--accent-2": hslHex({ h: h + shift, s: Math.min(1, 1.05 * s), l }),
    "--color-glow-top": hslHex({ h, s: Math.min(1, 0.6 * s), l: theme === "light" ? 0.95 : 0.16 }),
  };
}

// The variables of a look: none for durnove without a chosen accent (its own palette holds).
export function lookVars(style: StyleId, theme: "light" | "dark", accent: string | null): Record<string, string> {
  if (style === "durnove" && !accent) return {};
  return accentVars(style, theme, accent ?? styleInfo(style).accent);
}

// One rule for the document root, its selector written three times over for precedence.
export function varsRule(vars: Record<string, string>): string {
  const body = Object.entries(vars)
    .map(([name, value]) => `${name}:${value}`)
    .join(";");
  return body ? `:root:root:root{${body}}` : "";
}
