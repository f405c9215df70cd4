// Every operation the page may call is in one of its two checked tables: the core's (checked
// against `vestrel --headless` by the browser test) or the desktop window's (checked in the
// window's test). Nothing is optional: an operation the core lacks is a fault, not a silence.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { CORE_OPERATIONS, DESKTOP_OPERATIONS } from "../../../client/ui/src/operations";

const page = process.env.VESTREL_PAGE_DIR ?? "";

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

const checked = new Set<string>([...CORE_OPERATIONS, ...DESKTOP_OPERATIONS]);

test("every operation of the page's table is checked against a core or the window", () => {
  assert.ok(page, "VESTREL_PAGE_DIR names the page");
  const source = readFileSync(join(page, "src/operations.ts"), "utf8");
  const table = /export interface Operations \{([\s\S]*?)\n\}/.exec(source);
  assert.ok(table, "the Operations table");
  const names = [...table[1].matchAll(/^ {2}"?([\w.]+)"?: \{/gm)].map((match) => match[1]);
  assert.ok(names.length > 50);
  assert.deepEqual(names.filter((name) => !checked.has(name)), []);
  assert.equal(/OPTIONAL_OPERATIONS/.test(source), false);
});

test("every call written out in the page and every mirrored store is checked", () => {
  const called = new Set<string>();
  for (const file of sources(join(page, "src"))) {
    const text = readFileSync(file, "utf8");
    for (const match of text.matchAll(/\b(?:call|callOp)(?:<[^>]*>)?\(\s*(?:[\w.()]+,\s*)?"([\w.]+)"/g)) called.add(match[1]);
    for (const match of text.matchAll(/mirror<\w+>\(\s*\w+,\s*"(\w+)"/g)) called.add(`${match[1]}.state`);
  }
  for (const expected of ["open_url", "ghost_status", "relays.state", "useApp.state", "relays.add"]) {
    assert.ok(called.has(expected), `the scan finds ${expected}`);
  }
  assert.deepEqual([...called].filter((name) => !checked.has(name)).sort(), []);
});
