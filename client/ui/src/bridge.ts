// The page's one client of the core: `call(op, args)` and `on(event, handler)`.
// The same JSON messages travel over whichever transport the page finds:
//   - the desktop window's web channel (qt.webChannelTransport), or
//   - a WebSocket to the headless server on 127.0.0.1, authorised by a per-run token.
// The transport is opened on first use. When it closes, the calls still waiting are rejected,
// and it is opened again after a short pause; `onConnect` handlers then run again so that the
// store mirrors start over from `<ns>.state`. Every call has a time limit.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };
export type EventHandler = (message: JsonObject) => void;

export interface BridgeTransport {
  send(text: string): void;
  onMessage(handler: (text: string) => void): void;
  onClose(handler: () => void): void;
}

export interface Bridge {
  call<T = Json>(op: string, args?: JsonObject, timeoutMs?: number): Promise<T>;
  on(event: string, handler: EventHandler): () => void;
  // Runs after every (re)connection; the first run follows the first opening.
  onConnect(handler: () => void): () => void;
}

export interface BridgeOptions {
  timeoutMs?: number;
  // Pauses before each new attempt to reopen, the last one repeated.
  retryMs?: readonly number[];
  schedule?: (run: () => void, ms: number) => unknown;
}

// Texts a failed call is rejected with; shown as they are, like the core's own error texts.
export const BRIDGE_CLOSED = "liaison interrompue";
export const BRIDGE_TIMEOUT = "délai dépassé";

// A call the core refused: `message` is its text as the core wrote it (French); a known user
// error also carries a stable code, its catalogue key and the values of its varying part, from
// which the page shows it in the user's language (see error_text.ts).
export class BridgeError extends Error {
  constructor(
    message: string,
    readonly code?: string,
    readonly key?: string,
    readonly values: Readonly<Record<string, string>> = {},
  ) {
    super(message);
    this.name = "BridgeError";
  }
}

function refusal(message: JsonObject): BridgeError {
  const text = (field: string) => (typeof message[field] === "string" ? (message[field] as string) : undefined);
  const values: Record<string, string> = {};
  const given = message.values;
  if (given && typeof given === "object" && !Array.isArray(given)) {
    for (const [name, value] of Object.entries(given)) if (typeof value === "string") values[name] = value;
  }
  return new BridgeError(message.error as string, text("code"), text("key"), values);
}

interface QtChannelObject {
  send(text: string): void;
  message: { connect(handler: (text: string) => void): void };
}

declare global {
  interface Window {
    qt?: { webChannelTransport?: unknown };
    QWebChannel?: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
    vestrelBridge?: Bridge;
    vestrelBridgeUrl?: string;
  }
}

// The web channel's script is served by the program itself, next to the page.
function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = () => resolve();
    script.onerror = () => reject(new Error("bridge script unavailable"));
    document.head.appendChild(script);
  });
}

export function hasWebChannel(): boolean {
  return typeof window.qt === "object" && window.qt !== null && !!window.qt.webChannelTransport;
}

export async function connectWebChannel(): Promise<BridgeTransport> {
  if (!window.QWebChannel) {
    await loadScript("qwebchannel.js");
  }
  const Channel = window.QWebChannel;
  if (!Channel) throw new Error("bridge script unavailable");
  const object = await new Promise<QtChannelObject>((resolve) => {
    new Channel(window.qt!.webChannelTransport, (channel) => resolve(channel.objects.vestrel as QtChannelObject));
  });
  return {
    send: (text) => object.send(text),
    onMessage: (handler) => object.message.connect(handler),
    // The web channel lives as long as the page.
    onClose: () => undefined,
  };
}

// The headless server names its bridge address with the token in the page address
// ("#token=…", which never leaves the browser; "?token=…" also works), or the host page sets
// window.vestrelBridgeUrl before the script runs.
export function webSocketUrl(): string {
  if (window.vestrelBridgeUrl) return window.vestrelBridgeUrl;
  const token =
    new URLSearchParams(location.hash.slice(1)).get("token") ?? new URLSearchParams(location.search).get("token") ?? "";
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${location.host}/bridge?token=${encodeURIComponent(token)}`;
}

export function connectWebSocket(url: string): Promise<BridgeTransport> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const handlers: ((text: string) => void)[] = [];
    const closers: (() => void)[] = [];
    let opened = false;
    socket.onmessage = (event) => {
      if (typeof event.data === "string") handlers.forEach((handler) => handler(event.data));
    };
    socket.onopen = () => {
      opened = true;
      resolve({
        send: (text) => socket.send(text),
        onMessage: (handler) => handlers.push(handler),
        onClose: (handler) => closers.push(handler),
      });
    };
    socket.onerror = () => {
      if (!opened) reject(new Error("bridge unavailable"));
    };
    socket.onclose = () => {
      if (!opened) reject(new Error("bridge unavailable"));
      else closers.forEach((handler) => handler());
    };
  });
}

function defaultTransport(): Promise<BridgeTransport> {
  return hasWebChannel() ? connectWebChannel() : connectWebSocket(webSocketUrl());
}

interface Waiter {
  resolve: (value: any) => void;
  reject: (reason: Error) => void;
  timer: unknown;
}

export function createBridge(
  open: () => Promise<BridgeTransport> = defaultTransport,
  options: BridgeOptions = {},
): Bridge {
  const timeoutMs = options.timeoutMs ?? 60_000;
  const retryMs = options.retryMs ?? [500, 1000, 2000, 5000];
  const schedule = options.schedule ?? ((run, ms) => setTimeout(run, ms));
  let transport: Promise<BridgeTransport> | null = null;
  let failures = 0;
  let reopening = false;
  let isOpen = false;
  let nextId = 1;
  const pending = new Map<number, Waiter>();
  const listeners = new Map<string, Set<EventHandler>>();
  const connectHandlers = new Set<() => void>();

  const settle = (id: number) => {
    const waiter = pending.get(id);
    if (waiter) {
      pending.delete(id);
      clearTimeout(waiter.timer as ReturnType<typeof setTimeout>);
    }
    return waiter;
  };

  const receive = (text: string) => {
    let message: JsonObject;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof message !== "object" || message === null) return;
    if (typeof message.event === "string") {
      listeners.get(message.event)?.forEach((handler) => {
        try {
          handler(message);
        } catch (error) {
          console.error("[vestrel] ", error);
        }
      });
      return;
    }
    const waiter = typeof message.id === "number" ? settle(message.id) : undefined;
    if (!waiter) return;
    if (typeof message.error === "string") waiter.reject(refusal(message));
    else waiter.resolve(message.result ?? null);
  };

  const reopenLater = () => {
    if (reopening) return;
    reopening = true;
    const pause = retryMs[Math.min(failures, retryMs.length - 1)];
    failures += 1;
    schedule(() => {
      reopening = false;
      void connected().catch(() => reopenLater());
    }, pause);
  };

  const closed = () => {
    transport = null;
    isOpen = false;
    for (const id of [...pending.keys()]) settle(id)?.reject(new Error(BRIDGE_CLOSED));
    reopenLater();
  };

  const connected = () => {
    if (!transport) {
      transport = open().then((t) => {
        failures = 0;
        isOpen = true;
        t.onMessage(receive);
        t.onClose(closed);
        // Mirrors reload after the opening has settled, so their own calls find it open.
        queueMicrotask(() => connectHandlers.forEach((handler) => handler()));
        return t;
      });
      // A failed opening is retried on the next call, or after a pause when a page waits on it.
      transport.catch(() => {
        transport = null;
        if (connectHandlers.size > 0) reopenLater();
      });
    }
    return transport;
  };

  return {
    async call<T>(op: string, args: JsonObject = {}, limitMs = timeoutMs): Promise<T> {
      const t = await connected();
      const id = nextId++;
      return new Promise<T>((resolve, reject) => {
        const timer = setTimeout(() => settle(id)?.reject(new Error(BRIDGE_TIMEOUT)), limitMs);
        pending.set(id, { resolve, reject, timer });
        try {
          t.send(JSON.stringify({ id, op, args }));
        } catch {
          settle(id)?.reject(new Error(BRIDGE_CLOSED));
        }
      });
    },
    on(event: string, handler: EventHandler): () => void {
      void connected().catch(() => undefined);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    onConnect(handler: () => void): () => void {
      connectHandlers.add(handler);
      if (isOpen) queueMicrotask(handler);
      else void connected().catch(() => undefined);
      return () => connectHandlers.delete(handler);
    },
  };
}
