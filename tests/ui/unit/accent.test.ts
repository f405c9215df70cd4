// The accent variables, against values worked out apart from this code (a short script of
// the formulas on Python's own colour conversions).
import assert from "node:assert/strict";
import { test } from "node:test";
import { contrast, lookVars, varsRule } from "../../../client/ui/src/look/accent";
import { styleInfo } from "../../../client/ui/src/look/styles";
import type { StyleId } from "../../../client/ui/src/operations";

type Row = [StyleId, "light" | "dark", string, Record<string, string>];
const ROWS: Row[] = [
  ["lueur", "dark", "#2dd4bf", { "--color-brass": "#2dd4bf", "--color-on-brass": "#14121c", "--accent-2": "#297fd8", "--color-brass-dim": "#23ab9a", "--color-brass-2": "#2475c8", "--color-brass-light": "#4fdbc9", "--color-glow-top": "#193935" }],
  ["lueur", "light", "#a78bfa", { "--color-brass": "#7a50f7", "--color-on-brass": "#ffffff", "--accent-2": "#e84cfc", "--color-brass-dim": "#551ff5", "--color-brass-2": "#e538fb", "--color-brass-light": "#916ef9", "--color-glow-top": "#efebf9" }],
  // A very dark accent on dark lueur: lightened in 28 steps to a contrast of 5.76.
  ["lueur", "dark", "#1a0b2e", { "--color-brass": "#a478df", "--color-on-brass": "#14121c", "--accent-2": "#e175db", "--color-brass-dim": "#884fd5", "--color-brass-2": "#de65d6", "--color-brass-light": "#ba99e7", "--color-glow-top": "#271a38" }],
  ["aero", "light", "#38bdf8", { "--color-brass": "#0674a6", "--color-on-brass": "#ffffff", "--accent-2": "#0244aa", "--color-brass-dim": "#045274", "--color-brass-2": "#023c95", "--color-brass-light": "#0789c3", "--color-glow-top": "#ebf5f9" }],
  ["sobre", "dark", "#fb7185", { "--color-brass": "#fb7185", "--color-on-brass": "#14121c", "--accent-2": "#fe846e", "--color-brass-dim": "#fa3f5a", "--color-brass-2": "#fe7359", "--color-brass-light": "#fc99a7", "--color-glow-top": "#401218" }],
  ["sobre", "light", "#ffe600", { "--color-brass": "#7a6e00", "--color-on-brass": "#ffffff", "--accent-2": "#627a00", "--color-brass-dim": "#474000", "--color-brass-2": "#516600", "--color-brass-light": "#998a00", "--color-glow-top": "#faf8eb" }],
  ["durnove", "dark", "#f472b6", { "--color-brass": "#f472b6", "--color-on-brass": "#14121c", "--accent-2": "#f76f8d", "--color-brass-dim": "#f0439e", "--color-brass-2": "#f65b7e", "--color-brass-light": "#f798ca", "--color-glow-top": "#3e142a" }],
];

test("accent variables for a table of styles, themes and accents", () => {
  for (const [style, theme, accent, expected] of ROWS) {
    const vars = lookVars(style, theme, accent);
    const label = `${style} ${theme} ${accent}`;
    for (const [name, value] of Object.entries(expected)) assert.equal(vars[name], value, `${label} ${name}`);
    assert.equal(vars["--color-amber"], vars["--color-brass"], label);
    assert.ok(contrast(vars["--color-brass"], styleInfo(style).background[theme]) >= (theme === "light" ? 4.5 : 5.5), label);
  }
});

test("a style's own accent when none is chosen; durnove alone sets nothing", () => {
  assert.equal(lookVars("lueur", "dark", null)["--color-brass"], "#2dd4bf");
  assert.equal(lookVars("aero", "light", null)["--color-brass"], "#0674a6");
  assert.deepEqual(lookVars("durnove", "dark", null), {});
  assert.deepEqual(lookVars("durnove", "light", null), {});
  assert.equal(varsRule({}), "");
  assert.equal(varsRule({ "--a": "#000000", "--b": "#ffffff" }), ":root:root:root{--a:#000000;--b:#ffffff}");
});

test("grey accents move in lightness only", () => {
  // White on the white sobre background: 27 steps down to a contrast of 4.5.
  assert.equal(lookVars("sobre", "light", "#ffffff")["--color-brass"], "#757575");
  assert.equal(lookVars("sobre", "light", "#000000")["--color-brass"], "#000000");
});
