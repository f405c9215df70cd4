// The age of the emergency preparation as the backup-account section words it.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ageText } from "../../../client/ui/src/app/settings/age";
import { lookup } from "../../../client/ui/src/i18n";

const t = (key: string, values?: Record<string, string | number>) => lookup("fr", key, values);
const NOW_MS = Date.UTC(2026, 11, 13, 12, 0, 0);
const nowS = NOW_MS / 1000;

test("ages read in minutes, hours, days, then as a date past thirty days", () => {
  for (const [ago, text] of [
    [0, "à l’instant"],
    [59, "à l’instant"],
    [5 * 60, "il y a 5 min"],
    [59 * 60 + 59, "il y a 59 min"],
    [3 * 3600, "il y a 3 h"],
    [2 * 86400 + 5, "il y a 2 j"],
    [29 * 86400, "il y a 29 j"],
  ] as const) {
    assert.equal(ageText(nowS - ago, NOW_MS, t), text, `${ago} s`);
  }
  assert.match(ageText(nowS - 40 * 86400, NOW_MS, t), /^le 3 nov\.? 2026$/);
  // A clock behind the preparation time reads as now.
  assert.equal(ageText(nowS + 100, NOW_MS, t), "à l’instant");
});
