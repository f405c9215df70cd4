// A NIP-17 peer built only on nostr-tools: it sends one private message to --to through
// --relay, then prints every private message it receives, one JSON line each, until --seconds
// pass or a message with the text --expect arrives.
//   node peer.mjs --relay ws://127.0.0.1:PORT --to HEX --text TEXT [--expect TEXT] [--seconds N]
// Prints {"pubkey"} first, {"sent":id} once its wrap was accepted, then {"from","kind","content"}.
import { useWebSocketImplementation, Relay } from "nostr-tools/relay";
import { generateSecretKey, getPublicKey } from "nostr-tools/pure";
import * as nip17 from "nostr-tools/nip17";
import WebSocket from "ws";

useWebSocketImplementation(WebSocket);

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const seconds = Number(args.seconds ?? 20);
const print = (value) => process.stdout.write(JSON.stringify(value) + "\n");

const sec = generateSecretKey();
const pub = getPublicKey(sec);
print({ pubkey: pub });

const timer = setTimeout(() => finish(1), seconds * 1000);
const relay = await Relay.connect(args.relay);
// The relay's answer may take long on a busy machine: the peer's own time limit bounds it, not the
// library's few seconds (a publish that times out would end the peer before it reads the answer).
relay.publishTimeout = seconds * 1000;

function finish(code) {
  clearTimeout(timer);
  try {
    relay.close();
  } catch {}
  process.exit(code);
}

relay.subscribe([{ kinds: [1059], "#p": [pub] }], {
  onevent(wrap) {
    let rumor;
    try {
      rumor = nip17.unwrapEvent(wrap, sec);
    } catch {
      return;
    }
    print({ from: rumor.pubkey, kind: rumor.kind, content: rumor.content, id: rumor.id });
    if (args.expect !== undefined && rumor.kind === 14 && rumor.content === args.expect) finish(0);
  },
});

const wrap = nip17.wrapEvent(sec, { publicKey: args.to }, args.text);
await relay.publish(wrap);
print({ sent: wrap.id });
