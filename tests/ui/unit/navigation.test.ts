// The back action's order, the interest step's rules, the codes' checks and the code field.
import assert from "node:assert/strict";
import { test } from "node:test";
import { codeDigits } from "../../../client/ui/src/kit/fields";
import { canGoBack, isTextField, runBack, type BackSteps } from "../../../client/ui/src/nav/back";
import { closeTopOverlay, registerOverlay } from "../../../client/ui/src/nav/overlays";
import type { TabId } from "../../../client/ui/src/operations";
import { codesProblem } from "../../../client/ui/src/screens/codes_form";
import { continueText, pickPack, type PackId } from "../../../client/ui/src/screens/packs";
import { shouldNudge } from "../../../client/ui/src/app/header";
import { dragResult } from "../../../client/ui/src/app/rail";

type Open = Partial<Record<"person" | "thread" | "profileEditor" | "noteComposer" | "photoComposer" | "conversation" | "category", boolean>>;

function scene(open: Open, tab: TabId, splitSettings: boolean, overlays = 0) {
  const done: string[] = [];
  let left = overlays;
  const step = (name: keyof Open) => ({ open: !!open[name], close: () => done.push(name) });
  const steps: BackSteps = {
    closeOverlay: () => (left > 0 ? (left--, done.push("overlay"), true) : false),
    person: step("person"),
    thread: step("thread"),
    profileEditor: step("profileEditor"),
    noteComposer: step("noteComposer"),
    photoComposer: step("photoComposer"),
    conversation: step("conversation"),
    category: step("category"),
    tab,
    splitSettings,
    toFeed: () => done.push("feed"),
  };
  return { steps, done };
}

test("back closes the first thing that applies, in order", () => {
  const cases: [Open, TabId, boolean, number, string | null][] = [
    [{ person: true, noteComposer: true }, "feed", true, 1, "overlay"],
    [{ person: true, noteComposer: true }, "feed", true, 0, "person"],
    [{ thread: true, profileEditor: true }, "feed", true, 0, "thread"],
    [{ profileEditor: true, noteComposer: true }, "feed", true, 0, "profileEditor"],
    [{ noteComposer: true, photoComposer: true }, "feed", true, 0, "noteComposer"],
    [{ photoComposer: true, conversation: true }, "messages", true, 0, "photoComposer"],
    [{ conversation: true }, "messages", true, 0, "conversation"],
    [{ conversation: true }, "groups", true, 0, "conversation"],
    [{ conversation: true }, "moi", true, 0, "feed"],
    [{ category: true }, "settings", false, 0, "category"],
    [{ category: true }, "settings", true, 0, "feed"],
    [{}, "groups", true, 0, "feed"],
    [{ conversation: true, category: true }, "feed", true, 0, null],
  ];
  for (const [open, tab, split, overlays, expected] of cases) {
    const { steps, done } = scene(open, tab, split, overlays);
    const label = `${JSON.stringify(open)} ${tab} split=${split} overlays=${overlays}`;
    assert.equal(runBack(steps), expected !== null, label);
    assert.deepEqual(done, expected ? [expected] : [], label);
    const { closeOverlay: _, ...rest } = steps;
    assert.equal(canGoBack({ ...rest, overlays }), expected !== null, label);
  }
});

test("overlays close most recent first and unregister cleanly", () => {
  const closed: string[] = [];
  const dropA = registerOverlay(() => closed.push("a"));
  registerOverlay(() => closed.push("b"));
  const dropC = registerOverlay(() => closed.push("c"));
  dropC();
  assert.equal(closeTopOverlay(), true);
  dropA();
  assert.equal(closeTopOverlay(), false);
  assert.deepEqual(closed, ["b"]);
});

test("Escape leaves text fields alone", () => {
  const element = (tagName: string, type = "", isContentEditable = false) => ({ tagName, type, isContentEditable }) as unknown as EventTarget;
  assert.equal(isTextField(element("INPUT", "text")), true);
  assert.equal(isTextField(element("INPUT", "password")), true);
  assert.equal(isTextField(element("TEXTAREA")), true);
  assert.equal(isTextField(element("DIV", "", true)), true);
  assert.equal(isTextField(element("INPUT", "radio")), false);
  assert.equal(isTextField(element("BUTTON")), false);
  assert.equal(isTextField(null), false);
});

test("interest step: exactly two packs, the earlier one dropped for a third", () => {
  let picked: PackId[] = [];
  assert.deepEqual(continueText(0), { key: "on.continue.need", values: { n: 2, s: "s" } });
  picked = pickPack(picked, "actu");
  assert.deepEqual(continueText(picked.length), { key: "on.continue.need", values: { n: 1, s: "" } });
  picked = pickPack(picked, "tech");
  picked = pickPack(picked, "humour");
  assert.deepEqual(picked, ["tech", "humour"]);
  assert.deepEqual(continueText(picked.length), { key: "on.continue.codes" });
  assert.deepEqual(pickPack(picked, "tech"), ["humour"]);
});

test("code fields keep digits only, at most twelve; the pair must be long enough and differ", () => {
  const typed: [string, string][] = [
    ["12ab34", "1234"],
    ["1234567890123", "123456789012"],
    ["١٢٣ 456", "456"],
    [" 0 0-7 ", "007"],
  ];
  for (const [text, kept] of typed) assert.equal(codeDigits(text), kept, text);
  const pairs: [string, string, "short" | "same" | null][] = [
    ["12345", "654321", "short"],
    ["123456", "12345", "short"],
    ["123456", "123456", "same"],
    ["123456", "654321", null],
    ["123456789012", "210987654321", null],
  ];
  for (const [code, panic, expected] of pairs) assert.equal(codesProblem(code, panic), expected, `${code} ${panic}`);
});

test("the protection nudge and the rail's drag edge", () => {
  const base = { pinReady: false, webauthnReady: false, interactions: 3, tab: "feed" };
  assert.equal(shouldNudge(base), true);
  assert.equal(shouldNudge({ ...base, pinReady: true }), false);
  assert.equal(shouldNudge({ ...base, webauthnReady: true }), false);
  assert.equal(shouldNudge({ ...base, interactions: 2 }), false);
  assert.equal(shouldNudge({ ...base, tab: "settings" }), false);
  const drags: [number, boolean, boolean][] = [
    [-28, false, true],
    [-27, false, false],
    [28, true, false],
    [27, true, true],
    [-40, true, true],
  ];
  for (const [dx, compact, expected] of drags) assert.equal(dragResult(dx, compact), expected, `${dx} ${compact}`);
});
