// One core store seen from the page: a signal filled from `<ns>.state` at every connection and
// kept current by the core's `{"event":"state","store":ns,"patch":[…]}` pushes.
import { signal, type Signal } from "@preact/signals";
import type { Bridge, Json, JsonObject } from "../bridge";
import { applyPatch, type PatchOperation } from "../json_patch";

export interface Mirror<T> {
  state: Signal<T>;
  // True once the first `<ns>.state` answer arrived.
  loaded: Signal<boolean>;
  // Resolves when the latest reload ended (false when the store could not be read).
  ready: () => Promise<boolean>;
  detach: () => void;
}

export function mirror<T extends object>(bridge: Bridge, namespace: string, initial: T): Mirror<T> {
  const state = signal<T>(initial);
  const loaded = signal(false);
  let loading = 0;
  let finishFirst: (ok: boolean) => void = () => undefined;
  const first = new Promise<boolean>((resolve) => (finishFirst = resolve));
  let last: Promise<boolean> = first;

  const reload = () => {
    const ticket = ++loading;
    last = bridge
      .call<T>(`${namespace}.state`)
      .then((value) => {
        if (ticket !== loading) return true;
        loading = 0;
        if (value && typeof value === "object") state.value = { ...initial, ...value };
        loaded.value = true;
        return true;
      })
      .catch(() => {
        if (ticket === loading) loading = 0;
        return false;
      })
      .then((ok) => {
        finishFirst(ok);
        return ok;
      });
    return last;
  };

  const offState = bridge.on("state", (message: JsonObject) => {
    if (message.store !== namespace) return;
    // Pushes that arrive while a reload is on its way are already inside its answer: the core
    // answers in order on the same channel.
    if (loading !== 0) return;
    const patch = message.patch;
    try {
      if (Array.isArray(patch)) {
        state.value = applyPatch(state.value as unknown as Json, patch as unknown as PatchOperation[]) as unknown as T;
      } else if (patch && typeof patch === "object") {
        state.value = { ...state.value, ...(patch as object) };
      }
    } catch (error) {
      // A patch that does not fit means the mirror drifted: start over from the whole state.
      console.warn("[vestrel] ", error);
      void reload();
    }
  });
  const offConnect = bridge.onConnect(() => void reload());

  return {
    state,
    loaded,
    ready: () => last,
    detach: () => {
      offState();
      offConnect();
    },
  };
}
