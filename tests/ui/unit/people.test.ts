// The page's side of people: identicon addresses, which pictures show, the cover's hue, and
// the name of someone without a key.
import assert from "node:assert/strict";
import { test } from "node:test";
import { coverHue, displayName, identiconUrl, isKey, showablePicture } from "../../../client/ui/src/stores/people";

const KEY = "0a1b2c" + "0".repeat(58);

test("identicons are asked of the core by key and size, within its sizes", () => {
  assert.equal(identiconUrl(KEY, 36), `/identicon-${KEY}-36.png`);
  assert.equal(identiconUrl(KEY, 2000), `/identicon-${KEY}-512.png`);
  assert.equal(identiconUrl(KEY, 2), `/identicon-${KEY}-8.png`);
  assert.equal(identiconUrl("npub1abc", 36), "");
  assert.equal(identiconUrl(KEY.toUpperCase(), 36), "");
});

test("only web addresses and data URLs show as pictures", () => {
  for (const [picture, shown] of [
    ["https://127.0.0.1/a.png", true],
    ["data:image/webp;base64,AAAA", true],
    ["javascript:alert(1)", false],
    ["/etc/passwd", false],
    ["", false],
  ] as const) {
    assert.equal(showablePicture(picture) !== "", shown, picture);
  }
});

test("the cover's hue is the first four hex digits modulo 360; no key, no one", () => {
  assert.equal(coverHue(KEY), 0x0a1b % 360);
  assert.equal(coverHue("x"), 0);
  assert.equal(isKey(KEY), true);
  assert.equal(displayName(""), "anonyme");
  assert.equal(displayName(null), "anonyme");
});
