// The effects' pure rules: the green-screen key of the dance clip, the dust grid of a vanishing
// bubble, the reveal's growing resolution, and the catalogue with its texts.
import assert from "node:assert/strict";
import { test } from "node:test";
import en from "../../../client/ui/i18n/en.json";
import fr from "../../../client/ui/i18n/fr.json";
import { EFFECTS, effectInfo } from "../../../client/ui/src/app/overlays/effects/catalogue";
import { keyGreen } from "../../../client/ui/src/app/overlays/effects/keying";
import { easeOutCubic, revealWidth } from "../../../client/ui/src/app/overlays/effects/reveal";
import { dustGrid } from "../../../client/ui/src/app/overlays/effects/vanish";

test("the green-screen key: alpha and green fall with the excess of green over red and blue", () => {
  // [r, g, b, a] in and out: with excess = g − max(r, b), a pixel with g > 80 and excess > 12
  // loses k = min(1, (excess − 12) ÷ 32) of its alpha and 35 % × k of its green.
  const rows: [number[], number[]][] = [
    [[0, 177, 64, 255], [0, 115, 64, 0]], // studio green: k = 1
    [[100, 128, 90, 255], [100, 106, 90, 128]], // excess 28: k = 0.5
    [[60, 85, 60, 255], [60, 73, 60, 151]], // excess 25: k = 13/32
    [[200, 220, 40, 200], [200, 201, 40, 150]], // excess 20: k = 0.25
    [[10, 80, 10, 255], [10, 80, 10, 255]], // green not above 80
    [[70, 82, 60, 255], [70, 82, 60, 255]], // excess 12: not more than 12
    [[100, 120, 140, 255], [100, 120, 140, 255]], // blue above green
    [[255, 255, 255, 255], [255, 255, 255, 255]],
    [[0, 0, 0, 0], [0, 0, 0, 0]],
  ];
  for (const [input, expected] of rows) {
    const pixel = new Uint8ClampedArray(input);
    keyGreen(pixel);
    assert.deepEqual(Array.from(pixel), expected, `pixel ${input}`);
  }
});

test("the dust grid: one tile per 16 px, 6 to 16 columns and 3 to 12 rows", () => {
  const rows: [number, number, number, number][] = [
    [40, 20, 6, 3],
    [200, 40, 13, 3],
    [160, 96, 10, 6],
    [560, 400, 16, 12],
    [250, 57, 16, 4],
  ];
  for (const [width, height, cols, rows_] of rows) assert.deepEqual(dustGrid(width, height), { cols, rows: rows_ }, `${width}×${height}`);
});

test("the reveal grows its copy from 26 px to 832 px wide along the eased time", () => {
  assert.equal(revealWidth(0), 26);
  assert.equal(revealWidth(1), 832);
  assert.equal(revealWidth(0.2), 52);
  assert.equal(easeOutCubic(0), 0);
  assert.equal(easeOutCubic(1), 1);
  assert.ok(Math.abs(easeOutCubic(0.5) - 0.875) < 1e-9);
});

test("the catalogue: fifteen effects in the picker’s order, each named in French and English", () => {
  assert.deepEqual(
    EFFECTS.map((effect) => effect.id),
    ["wizz", "confetti", "hearts", "disco", "boom", "knock", "kiss", "laugh", "smash", "idea", "peek", "ufo", "splash", "bow", "dance"],
  );
  assert.deepEqual(
    EFFECTS.filter((effect) => effect.wink).map((effect) => effect.id),
    ["knock", "kiss", "laugh", "smash", "idea", "peek", "ufo", "splash", "bow", "dance"],
  );
  assert.equal(effectInfo("kiss")?.calm, "💋");
  assert.equal(effectInfo("wizz")?.calm, "✨");
  assert.equal(effectInfo("rain"), null);
  for (const [name, texts] of [["fr", fr], ["en", en]] as const)
    for (const effect of EFFECTS) assert.ok((texts as Record<string, string>)[`fx.${effect.id}`], `${name}: fx.${effect.id}`);
});
