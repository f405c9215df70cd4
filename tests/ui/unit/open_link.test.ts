// Links leave the program through the host's `open_url` on the desktop, and through a new
// browsing context without opener or referrer when the host refuses or elsewhere.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Json } from "../../../client/ui/src/bridge";
import { isWebLink, openLink, type LinkOpening } from "../../../client/ui/src/open_link";
import type { Platform } from "../../../client/ui/src/platform";

interface Trace {
  calls: [string, Json | undefined][];
  windows: [string, string, string][];
}

function opening(platform: Platform, hostAnswer: (url: string) => Promise<Json>): [LinkOpening, Trace] {
  const trace: Trace = { calls: [], windows: [] };
  return [
    {
      platform: async () => platform,
      bridge: {
        call: async <T = Json>(op: string, args?: { [key: string]: Json }): Promise<T> => {
          trace.calls.push([op, args]);
          return (await hostAnswer(String(args?.url))) as T;
        },
      },
      openWindow: (url, target, features) => trace.windows.push([url, target, features]),
    },
    trace,
  ];
}

// The host's own rule: lower-case prefix only.
const host = async (url: string): Promise<Json> => {
  if (!url.startsWith("https://") && !url.startsWith("http://")) throw new Error("lien refusé");
  return null;
};

test("only web links open, in any letter case", () => {
  const cases: [string, boolean][] = [
    ["https://example.org/a", true],
    ["http://127.0.0.1:7000/", true],
    ["HTTPS://example.org/", true],
    ["Http://example.org/", true],
    ["https://", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["vestrel://app/index.html", false],
    ["http:/example.org", false],
    [" https://example.org", false],
    ["", false],
  ];
  for (const [url, expected] of cases) assert.equal(isWebLink(url), expected, url);
});

test("desktop: the host opens the link, the page opens nothing", async () => {
  const [o, trace] = opening("desktop", host);
  assert.equal(await openLink("https://example.org/a", o), true);
  assert.deepEqual(trace.calls, [["open_url", { url: "https://example.org/a" }]]);
  assert.deepEqual(trace.windows, []);
});

test("desktop: a refusal or a failed opener falls back to a new browsing context", async () => {
  for (const [url, answer] of [
    ["HTTPS://example.org/", host],
    ["https://example.org/b", async () => Promise.reject(new Error("No such file or directory"))],
  ] as [string, (url: string) => Promise<Json>][]) {
    const [o, trace] = opening("desktop", answer);
    assert.equal(await openLink(url, o), true);
    assert.deepEqual(trace.calls, [["open_url", { url }]]);
    assert.deepEqual(trace.windows, [[url, "_blank", "noopener,noreferrer"]]);
  }
});

test("web: a new browsing context, the host is never asked", async () => {
  const [o, trace] = opening("web", host);
  assert.equal(await openLink("https://example.org/c", o), true);
  assert.deepEqual(trace.calls, []);
  assert.deepEqual(trace.windows, [["https://example.org/c", "_blank", "noopener,noreferrer"]]);
});

test("anything else is opened nowhere", async () => {
  for (const platform of ["desktop", "web"] as Platform[]) {
    const [o, trace] = opening(platform, host);
    assert.equal(await openLink("javascript:alert(1)", o), false);
    assert.deepEqual(trace.calls, []);
    assert.deepEqual(trace.windows, []);
  }
});
