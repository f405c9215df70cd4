// The bridge client and the store mirrors over a transport made in the test.
import assert from "node:assert/strict";
import { test } from "node:test";
import { BRIDGE_CLOSED, BRIDGE_TIMEOUT, BridgeError, createBridge, type BridgeTransport, type Json } from "../../../client/ui/src/bridge";
import { applyPatch, PatchError, type PatchOperation } from "../../../client/ui/src/json_patch";
import { mirror } from "../../../client/ui/src/stores/mirror";

test("JSON Patch: appends, removals, replacements, moves, tests", () => {
  const doc = { threads: [{ key: "a", lines: ["x"] }], typing: {}, n: 1 } as unknown as Json;
  const cases: [PatchOperation[], unknown][] = [
    [[{ op: "add", path: "/threads/0/lines/-", value: "y" }], { threads: [{ key: "a", lines: ["x", "y"] }], typing: {}, n: 1 }],
    [[{ op: "add", path: "/threads/0", value: { key: "b", lines: [] } }], { threads: [{ key: "b", lines: [] }, { key: "a", lines: ["x"] }], typing: {}, n: 1 }],
    [[{ op: "remove", path: "/threads/0/lines/0" }], { threads: [{ key: "a", lines: [] }], typing: {}, n: 1 }],
    [[{ op: "replace", path: "/n", value: 2 }, { op: "add", path: "/typing/a~1b", value: true }], { threads: [{ key: "a", lines: ["x"] }], typing: { "a/b": true }, n: 2 }],
    [[{ op: "move", from: "/n", path: "/m" }], { threads: [{ key: "a", lines: ["x"] }], typing: {}, m: 1 }],
    [[{ op: "copy", from: "/threads/0/key", path: "/k" }, { op: "test", path: "/k", value: "a" }], { threads: [{ key: "a", lines: ["x"] }], typing: {}, n: 1, k: "a" }],
    [[{ op: "replace", path: "", value: { fresh: true } }], { fresh: true }],
  ];
  for (const [patch, expected] of cases) assert.deepEqual(applyPatch(doc, patch), expected, JSON.stringify(patch));
  // The input is never changed, and untouched parts are shared.
  assert.deepEqual(doc, { threads: [{ key: "a", lines: ["x"] }], typing: {}, n: 1 });
  const changed = applyPatch(doc, [{ op: "replace", path: "/n", value: 5 }]) as { threads: unknown; typing: unknown };
  assert.equal(changed.threads, (doc as { threads: unknown }).threads);

  const failing: PatchOperation[][] = [
    [{ op: "remove", path: "/nothing" }],
    [{ op: "replace", path: "/threads/5", value: 1 }],
    [{ op: "add", path: "/threads/01", value: 1 }],
    [{ op: "test", path: "/n", value: 2 }],
    [{ op: "move", from: "/threads", path: "/threads/0/x" }],
    [{ op: "add", path: "n", value: 1 }],
  ];
  for (const patch of failing) assert.throws(() => applyPatch(doc, patch), PatchError, JSON.stringify(patch));
});

// A transport whose other end the test plays.
class Pipe {
  sent: { id: number; op: string; args: Json }[] = [];
  private receivers: ((text: string) => void)[] = [];
  private closers: (() => void)[] = [];
  transport(): BridgeTransport {
    return {
      send: (text) => this.sent.push(JSON.parse(text)),
      onMessage: (handler) => this.receivers.push(handler),
      onClose: (handler) => this.closers.push(handler),
    };
  }
  deliver(message: unknown) {
    this.receivers.forEach((handler) => handler(JSON.stringify(message)));
  }
  answer(op: string, result: unknown) {
    const call = [...this.sent].reverse().find((entry) => entry.op === op);
    assert.ok(call, `no call of ${op}`);
    this.deliver({ id: call.id, result });
  }
  close() {
    this.closers.forEach((handler) => handler());
  }
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

test("calls are answered, rejected with the core's text, by a closed transport or after the time limit", async () => {
  const pipe = new Pipe();
  const bridge = createBridge(async () => pipe.transport(), { timeoutMs: 20, schedule: () => undefined });
  const ok = bridge.call("a.one", {}, 5_000);
  const refused = bridge.call("a.two", {}, 5_000);
  const coded = bridge.call("a.three", {}, 5_000);
  await tick();
  pipe.answer("a.one", { fine: true });
  pipe.deliver({ id: pipe.sent[1].id, error: "PIN invalide" });
  pipe.deliver({
    id: pipe.sent[2].id,
    error: "trop d’essais, attends 30s",
    code: "too_many_attempts",
    key: "error.tooManyAttempts",
    values: { seconds: "30" },
  });
  assert.deepEqual(await ok, { fine: true });
  await assert.rejects(refused, { message: "PIN invalide" });
  // The core's text stays the message; its code, key and values come with it.
  await assert.rejects(coded, (error: unknown) => {
    assert.ok(error instanceof BridgeError);
    assert.deepEqual([error.message, error.code, error.key, error.values], [
      "trop d’essais, attends 30s",
      "too_many_attempts",
      "error.tooManyAttempts",
      { seconds: "30" },
    ]);
    return true;
  });
  await assert.rejects(bridge.call("a.slow"), { message: BRIDGE_TIMEOUT });
  const cut = bridge.call("a.cut", {}, 5_000);
  await tick();
  pipe.close();
  await assert.rejects(cut, { message: BRIDGE_CLOSED });
});

test("after a reconnection every mirror starts over from its store's state", async () => {
  const pipes: Pipe[] = [];
  const retries: (() => void)[] = [];
  const bridge = createBridge(
    async () => {
      const pipe = new Pipe();
      pipes.push(pipe);
      return pipe.transport();
    },
    { schedule: (run) => retries.push(run) },
  );
  const app = mirror(bridge, "useApp", { phase: "boot", lines: [] as string[] });
  await tick();
  await tick();
  // Pushes that come while the state is on its way are inside the answer already.
  pipes[0].deliver({ event: "state", store: "useApp", patch: [{ op: "add", path: "/lines/-", value: "early" }] });
  pipes[0].answer("useApp.state", { phase: "lock", lines: ["early"] });
  assert.equal(await app.ready(), true);
  assert.deepEqual(app.state.value, { phase: "lock", lines: ["early"] });

  pipes[0].deliver({ event: "state", store: "useApp", patch: [{ op: "replace", path: "/phase", value: "app" }, { op: "add", path: "/lines/-", value: "b" }] });
  pipes[0].deliver({ event: "state", store: "other", patch: [{ op: "replace", path: "/phase", value: "boot" }] });
  assert.deepEqual(app.state.value, { phase: "app", lines: ["early", "b"] });

  pipes[0].close();
  assert.equal(retries.length, 1);
  retries[0]();
  await tick();
  await tick();
  assert.equal(pipes.length, 2);
  pipes[1].answer("useApp.state", { phase: "lock", lines: [] });
  await app.ready();
  assert.deepEqual(app.state.value, { phase: "lock", lines: [] });

  // A patch that does not fit sends the mirror back to the whole state.
  pipes[1].deliver({ event: "state", store: "useApp", patch: [{ op: "remove", path: "/lines/3" }] });
  await tick();
  pipes[1].answer("useApp.state", { phase: "app", lines: ["again"] });
  await app.ready();
  assert.deepEqual(app.state.value, { phase: "app", lines: ["again"] });
});
