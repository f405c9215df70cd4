// The bridge the stores use: the page's one client, or a fake one in tests.
import type { Bridge } from "../bridge";
import { callOp, type OperationName, type Operations } from "../operations";

let current: Bridge | null = null;

export function useBridge(bridge: Bridge): void {
  current = bridge;
}

export function bridge(): Bridge {
  if (!current) throw new Error("bridge not set");
  return current;
}

export function call<K extends OperationName>(op: K, args: Operations[K]["args"]): Promise<Operations[K]["result"]> {
  return callOp(bridge(), op, args);
}
