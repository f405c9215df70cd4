// JSON Patch (RFC 6902) applied without touching the input: every changed container is copied
// along the changed path and the rest is shared, so signals holding the result see a new value.
import type { Json } from "./bridge";

export interface PatchOperation {
  op: "add" | "remove" | "replace" | "move" | "copy" | "test";
  path: string;
  value?: Json;
  from?: string;
}

export class PatchError extends Error {}

// "/a/b~1c/0" → ["a", "b/c", "0"]; "" names the whole document.
export function parsePointer(pointer: string): string[] {
  if (pointer === "") return [];
  if (!pointer.startsWith("/")) throw new PatchError(`bad pointer ${pointer}`);
  return pointer
    .slice(1)
    .split("/")
    .map((part) => part.replace(/~1/g, "/").replace(/~0/g, "~"));
}

type Container = Json[] | { [key: string]: Json };

function isContainer(value: Json | undefined): value is Container {
  return typeof value === "object" && value !== null;
}

function arrayIndex(list: Json[], token: string, forAdd: boolean): number {
  if (forAdd && token === "-") return list.length;
  if (!/^(0|[1-9][0-9]*)$/.test(token)) throw new PatchError(`bad index ${token}`);
  const index = Number(token);
  if (index > list.length || (!forAdd && index === list.length)) throw new PatchError(`index ${token} out of range`);
  return index;
}

function get(doc: Json, path: string[]): Json {
  let node: Json = doc;
  for (const token of path) {
    if (Array.isArray(node)) node = node[arrayIndex(node, token, false)];
    else if (isContainer(node) && Object.prototype.hasOwnProperty.call(node, token)) node = node[token];
    else throw new PatchError(`no value at /${path.join("/")}`);
  }
  return node;
}

// Rebuilds the containers along `path` and lets `change` edit the copy of the last one.
function edit(doc: Json, path: string[], change: (parent: Container, token: string) => void): Json {
  if (path.length === 0) throw new PatchError("the root has no parent");
  const [head, ...rest] = path;
  if (!isContainer(doc)) throw new PatchError(`no container at ${head}`);
  const copy: Container = Array.isArray(doc) ? doc.slice() : { ...doc };
  if (rest.length === 0) {
    change(copy, head);
    return copy;
  }
  if (Array.isArray(copy)) {
    const index = arrayIndex(copy, head, false);
    copy[index] = edit(copy[index], rest, change);
  } else {
    if (!Object.prototype.hasOwnProperty.call(copy, head)) throw new PatchError(`no value at ${head}`);
    copy[head] = edit(copy[head], rest, change);
  }
  return copy;
}

function add(doc: Json, path: string[], value: Json): Json {
  if (path.length === 0) return value;
  return edit(doc, path, (parent, token) => {
    if (Array.isArray(parent)) parent.splice(arrayIndex(parent, token, true), 0, value);
    else parent[token] = value;
  });
}

function remove(doc: Json, path: string[]): Json {
  return edit(doc, path, (parent, token) => {
    if (Array.isArray(parent)) parent.splice(arrayIndex(parent, token, false), 1);
    else if (Object.prototype.hasOwnProperty.call(parent, token)) delete parent[token];
    else throw new PatchError(`no value at ${token}`);
  });
}

function equal(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => equal(item, b[i]));
  if (isContainer(a) && isContainer(b) && !Array.isArray(a) && !Array.isArray(b)) {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((key) => key in b && equal(a[key], b[key]));
  }
  return false;
}

// Applies the operations in order; a failing operation leaves the document as it was.
export function applyPatch<T extends Json>(doc: T, operations: readonly PatchOperation[]): T {
  let result: Json = doc;
  for (const operation of operations) {
    const path = parsePointer(operation.path);
    switch (operation.op) {
      case "add":
        result = add(result, path, operation.value ?? null);
        break;
      case "remove":
        result = remove(result, path);
        break;
      case "replace":
        get(result, path);
        result = path.length === 0 ? (operation.value ?? null) : add(remove(result, path), path, operation.value ?? null);
        break;
      case "move": {
        const from = parsePointer(operation.from ?? "");
        if (path.length > from.length && from.every((token, i) => token === path[i]))
          throw new PatchError("cannot move a value into itself");
        const value = get(result, from);
        result = add(remove(result, from), path, value);
        break;
      }
      case "copy":
        result = add(result, path, get(result, parsePointer(operation.from ?? "")));
        break;
      case "test":
        if (!equal(get(result, path), operation.value ?? null)) throw new PatchError(`test failed at ${operation.path}`);
        break;
      default:
        throw new PatchError(`unknown operation ${(operation as { op: string }).op}`);
    }
  }
  return result as T;
}
