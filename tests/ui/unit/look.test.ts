// Which look applies: the stored choices, the system's scheme, and the core's variables.
import assert from "node:assert/strict";
import { test } from "node:test";
import { lookVars } from "../../../client/ui/src/look/accent";
import type { LookState } from "../../../client/ui/src/operations";
import { resolveLook } from "../../../client/ui/src/stores/look";

const base: LookState = { theme: "auto", style: "lueur", accent: null, lang: null, applied: { theme: "dark", style: "lueur" }, vars: {} };

test("automatic theme follows the system; unknown styles show as lueur; bad accents are ignored", () => {
  const cases: [Partial<LookState>, boolean, { theme: string; style: string; accent: string | null }][] = [
    [{}, true, { theme: "light", style: "lueur", accent: null }],
    [{}, false, { theme: "dark", style: "lueur", accent: null }],
    [{ theme: "dark" }, true, { theme: "dark", style: "lueur", accent: null }],
    [{ theme: "light" }, false, { theme: "light", style: "lueur", accent: null }],
    [{ style: "vitrail" }, false, { theme: "dark", style: "lueur", accent: null }],
    [{ style: "durnove", accent: "#F472B6" }, false, { theme: "dark", style: "durnove", accent: null }],
    [{ style: "sobre", accent: "#f472b6" }, false, { theme: "dark", style: "sobre", accent: "#f472b6" }],
  ];
  for (const [fields, prefersLight, expected] of cases) {
    const look = resolveLook({ ...base, ...fields }, prefersLight);
    assert.deepEqual({ theme: look.theme, style: look.style, accent: look.accent }, expected, JSON.stringify(fields));
    assert.deepEqual(look.vars, lookVars(look.style, look.theme, look.accent), JSON.stringify(fields));
  }
});

test("the core's variables are taken when it applied the same look", () => {
  const fromCore = { "--color-brass": "#123456" };
  const agreeing = resolveLook({ ...base, theme: "dark", applied: { theme: "dark", style: "lueur" }, vars: fromCore }, true);
  assert.deepEqual(agreeing.vars, fromCore);
  const otherTheme = resolveLook({ ...base, applied: { theme: "dark", style: "lueur" }, vars: fromCore }, true);
  assert.deepEqual(otherTheme.vars, lookVars("lueur", "light", null));
});
