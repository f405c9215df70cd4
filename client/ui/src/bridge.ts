// The page's one client of the core: `call(op, args)` and `on(event, handler)`.
// The same JSON messages travel over whichever transport the page finds:
//   - the desktop window's web channel (qt.webChannelTransport), or
//   - a WebSocket to the headless server on 127.0.0.1, authorised by a per-run token.
// The transport is opened lazily, on the first use.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type EventHandler = (message: { [key: string]: Json }) => void;

export interface BridgeTransport {
  send(text: string): void;
  onMessage(handler: (text: string) => void): void;
}

export interface Bridge {
  call<T = Json>(op: string, args?: { [key: string]: Json }): Promise<T>;
  on(event: string, handler: EventHandler): () => void;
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
    socket.onmessage = (event) => {
      if (typeof event.data === "string") handlers.forEach((handler) => handler(event.data));
    };
    socket.onopen = () =>
      resolve({
        send: (text) => socket.send(text),
        onMessage: (handler) => handlers.push(handler),
      });
    socket.onerror = () => reject(new Error("bridge unavailable"));
  });
}

function defaultTransport(): Promise<BridgeTransport> {
  return hasWebChannel() ? connectWebChannel() : connectWebSocket(webSocketUrl());
}

export function createBridge(open: () => Promise<BridgeTransport> = defaultTransport): Bridge {
  let transport: Promise<BridgeTransport> | null = null;
  let nextId = 1;
  const pending = new Map<number, { resolve: (value: any) => void; reject: (reason: Error) => void }>();
  const listeners = new Map<string, Set<EventHandler>>();

  const receive = (text: string) => {
    let message: { [key: string]: Json };
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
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
    const waiter = typeof message.id === "number" ? pending.get(message.id) : undefined;
    if (!waiter) return;
    pending.delete(message.id as number);
    if (typeof message.error === "string") waiter.reject(new Error(message.error));
    else waiter.resolve(message.result ?? null);
  };

  const connected = () => {
    if (!transport) {
      transport = open().then((t) => {
        t.onMessage(receive);
        return t;
      });
      // A failed opening is retried on the next call.
      transport.catch(() => (transport = null));
    }
    return transport;
  };

  return {
    async call<T>(op: string, args: { [key: string]: Json } = {}): Promise<T> {
      const t = await connected();
      const id = nextId++;
      return new Promise<T>((resolve, reject) => {
        pending.set(id, { resolve, reject });
        t.send(JSON.stringify({ id, op, args }));
      });
    },
    on(event: string, handler: EventHandler): () => void {
      void connected().catch(() => undefined);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
  };
}
