// Reads events this program published about a person with nostr-tools: checks every signature,
// decrypts the private follow list with NIP-44 using the author's secret key, and prints
// {"profile": {...kind 0 content}, "follows": [[tag, key], ...], "contactList": {...}} on stdout.
// Usage: node read_back.mjs <events.json> <secret key hex>
import { readFileSync } from "node:fs";
import { verifyEvent, getPublicKey } from "nostr-tools/pure";
import * as nip44 from "nostr-tools/nip44";

const [file, secretHex] = process.argv.slice(2);
const events = JSON.parse(readFileSync(file, "utf8"));
const secret = Uint8Array.from(Buffer.from(secretHex, "hex"));
const me = getPublicKey(secret);
const out = { profile: null, follows: null, contactList: null };
for (const event of events) {
  if (!verifyEvent(event)) throw new Error(`bad signature on kind ${event.kind}`);
  if (event.pubkey !== me) throw new Error("event of someone else");
  if (event.kind === 0) out.profile = JSON.parse(event.content);
  if (event.kind === 3) out.contactList = { tags: event.tags, content: event.content, created_at: event.created_at };
  if (event.kind === 30000 && event.tags.some((t) => t[0] === "d" && t[1] === "vestrel-follows")) {
    const key = nip44.v2.utils.getConversationKey(secret, me);
    out.follows = JSON.parse(nip44.v2.decrypt(event.content, key));
    out.followsAt = event.created_at;
  }
}
process.stdout.write(JSON.stringify(out));
