// Which look applies: the stored choices, the system's scheme, and the core's variables.
import assert from "node:assert/strict";
import { test } from "node:test";
import { lookVars } from "../../../client/ui/src/look/accent";
import type { LookState } from "../../../client/ui/src/operations";
import type { Bridge } from "../../../client/ui/src/bridge";
import { paintAtStart } from "../../../client/ui/src/look/paint";
import { useBridge } from "../../../client/ui/src/stores/connection";
import { attachLook, resolveLook, systemLight, tellSystemTheme } from "../../../client/ui/src/stores/look";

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

test("the start-up paint takes cached variables only for the theme they were made for", () => {
  const written: string[] = [];
  const root = { dataset: {} as Record<string, string>, style: { setProperty: () => undefined } };
  const fakeDocument = {
    documentElement: root,
    getElementById: () => null,
    createElement: () => ({ id: "", sheet: { cssRules: [], insertRule: (rule: string) => written.push(rule), deleteRule: () => undefined } }),
    head: { appendChild: () => undefined },
  };
  const saved = (globalThis as { document?: unknown }).document;
  (globalThis as { document?: unknown }).document = fakeDocument;
  try {
    const vars = { "--color-brass": "#123456" };
    const cases: [string | undefined, boolean, boolean][] = [
      ["dark", true, false],
      [undefined, true, false],
      ["light", true, true],
      ["dark", false, true],
      [undefined, false, true],
    ];
    for (const [cachedTheme, prefersLight, used] of cases) {
      written.length = 0;
      paintAtStart({ theme: null, style: "lueur", boot: { style: "lueur", theme: cachedTheme, vars } }, prefersLight);
      assert.equal(root.dataset.theme, prefersLight ? "light" : "dark");
      assert.equal(written.some((text) => text.includes("#123456")), used, `${cachedTheme} ${prefersLight}`);
    }
  } finally {
    (globalThis as { document?: unknown }).document = saved;
  }
});

test("the core is told the system's colour scheme once the look is loaded, and at every change", async () => {
  const calls: [string, unknown][] = [];
  const connects: (() => void)[] = [];
  const bridge: Bridge = {
    call: <T>(op: string, args?: unknown) => {
      calls.push([op, args]);
      return Promise.resolve((op === "look.state" ? { ...base } : null) as T);
    },
    on: () => () => undefined,
    onConnect: (handler) => {
      connects.push(handler);
      return () => undefined;
    },
  };
  useBridge(bridge);
  systemLight.value = true;
  const mirrored = attachLook(bridge);
  const stop = tellSystemTheme();
  assert.deepEqual(calls.filter(([op]) => op === "look.setSystemTheme"), []);
  connects.forEach((run) => run());
  await mirrored.ready();
  assert.deepEqual(calls.filter(([op]) => op === "look.setSystemTheme"), [["look.setSystemTheme", { light: true }]]);
  systemLight.value = false;
  systemLight.value = false;
  assert.deepEqual(
    calls.filter(([op]) => op === "look.setSystemTheme").map(([, args]) => args),
    [{ light: true }, { light: false }],
  );
  stop();
});
