// The codes form's complaint and the lock screen's count-down.
import assert from "node:assert/strict";
import { test } from "node:test";
import { formProblem } from "../../../client/ui/src/screens/codes_form";
import { lockOutSeconds } from "../../../client/ui/src/screens/lock";

test("a refused form complains only while its codes still have the problem", () => {
  const cases: [boolean, string, string, "short" | "same" | null][] = [
    [false, "12", "", null],
    [false, "123456", "123456", "same"],
    [true, "123456", "1357", "short"],
    [true, "123456", "135790", null],
    [true, "123456", "123456", "same"],
    [true, "1234567", "135790", null],
  ];
  for (const [tried, code, panic, expected] of cases) assert.equal(formProblem(tried, code, panic), expected, `${tried} ${code} ${panic}`);
});

test("the lock-out counts whole seconds, rounded up, and ends at zero", () => {
  const now = 1_000_000;
  const cases: [number | undefined, number][] = [
    [undefined, 0],
    [0, 0],
    [now - 1, 0],
    [now, 0],
    [now + 1, 1],
    [now + 1000, 1],
    [now + 1001, 2],
    [now + 30_000, 30],
  ];
  for (const [until, seconds] of cases) assert.equal(lockOutSeconds(until, now), seconds, `${until}`);
});
