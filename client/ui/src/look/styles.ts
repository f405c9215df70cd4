// The four styles with what the accent computation needs of them; the rest of each palette
// lives in the style sheets.
import type { StyleId } from "../operations";

export interface StyleInfo {
  id: StyleId;
  accent: string;
  background: { dark: string; light: string };
  hueShift: number;
}

export const STYLES: readonly StyleInfo[] = [
  { id: "lueur", accent: "#2dd4bf", background: { dark: "#0b1016", light: "#f4f7f9" }, hueShift: 38 },
  { id: "aero", accent: "#38bdf8", background: { dark: "#0a1a2b", light: "#eaf6ff" }, hueShift: 18 },
  { id: "sobre", accent: "#4f8cff", background: { dark: "#111214", light: "#ffffff" }, hueShift: 18 },
  { id: "durnove", accent: "#f2b544", background: { dark: "#1a1c22", light: "#f5f1e8" }, hueShift: 18 },
];

export const DEFAULT_STYLE: StyleId = "lueur";

export function styleInfo(id: string | null | undefined): StyleInfo {
  return STYLES.find((style) => style.id === id) ?? STYLES[0];
}

export function isStyle(id: unknown): id is StyleId {
  return STYLES.some((style) => style.id === id);
}

// The accent palette, in the order offered.
export const ACCENTS: readonly { id: string; color: string }[] = [
  { id: "neon", color: "#2dd4bf" },
  { id: "aurore", color: "#a78bfa" },
  { id: "rose", color: "#f472b6" },
  { id: "corail", color: "#fb7185" },
  { id: "ambre", color: "#f2b544" },
  { id: "menthe", color: "#34d399" },
  { id: "lagon", color: "#22d3ee" },
  { id: "msn", color: "#38bdf8" },
  { id: "bleu", color: "#4f8cff" },
];

// The colour the free picker opens on.
export const FREE_ACCENT_START = "#a78bfa";

export function isAccent(value: unknown): value is string {
  return typeof value === "string" && /^#[0-9a-f]{6}$/.test(value);
}
