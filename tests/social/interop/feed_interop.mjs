// The feed seen from another Nostr library (nostr-tools).
//   node feed_interop.mjs make <bob secret hex> <carol secret hex> <seconds>
//     prints [bob's network note, carol's reply to it, carol's like of it, carol's repost of it]
//   node feed_interop.mjs check <events.json>
//     verifies every event and prints what it finds in the notes, replies, reposts, reactions
//     and deletions of one author
import { readFileSync } from "node:fs";
import { finalizeEvent, verifyEvent } from "nostr-tools/pure";
import * as nip10 from "nostr-tools/nip10";
import * as nip13 from "nostr-tools/nip13";
import * as nip18 from "nostr-tools/nip18";
import * as nip25 from "nostr-tools/nip25";

const networkTags = [["t", "vestrel"], ["net", "vestrel-v1"], ["client", "VESTREL"]];
const key = (hex) => Uint8Array.from(Buffer.from(hex, "hex"));

const [mode, ...rest] = process.argv.slice(2);
if (mode === "make") {
  const [bobHex, carolHex, at] = rest;
  const bob = key(bobHex);
  const carol = key(carolHex);
  const created_at = Number(at);
  const note = finalizeEvent({ kind: 1, created_at, tags: networkTags, content: "Bonjour depuis nostr-tools" }, bob);
  const reply = finalizeEvent(
    {
      kind: 1,
      created_at: created_at + 1,
      tags: [["e", note.id, "", "root"], ["p", note.pubkey], ...networkTags],
      content: "Réponse de Carol",
    },
    carol,
  );
  const like = nip25.finishReactionEvent({ content: "+", created_at: created_at + 2 }, note, carol);
  const repost = nip18.finishRepostEvent({ created_at: created_at + 3, tags: networkTags }, note, "", carol);
  process.stdout.write(JSON.stringify([note, reply, like, repost]));
} else if (mode === "check") {
  const events = JSON.parse(readFileSync(rest[0], "utf8"));
  const out = { verified: true, notes: [], replies: [], reposts: [], reactions: [], deletions: [] };
  const networkOf = (e) => ({
    topicFirst: e.tags[0]?.[0] === "t" && e.tags[0]?.[1] === "vestrel",
    net: e.tags.some((t) => t[0] === "net" && t[1] === "vestrel-v1"),
    client: e.tags.some((t) => t[0] === "client" && t[1] === "VESTREL"),
  });
  for (const e of events) {
    if (!verifyEvent(e)) out.verified = false;
    if (e.kind === 1) {
      const thread = nip10.parse(e);
      if (thread.root || thread.reply) {
        out.replies.push({ content: e.content, root: thread.root?.id ?? null, reply: thread.reply?.id ?? null,
          pubkeys: e.tags.filter((t) => t[0] === "p").map((t) => t[1]), pow: nip13.getPow(e.id), ...networkOf(e) });
      } else {
        const nonce = e.tags.find((t) => t[0] === "nonce");
        out.notes.push({ content: e.content, pow: nip13.getPow(e.id), nonceLast: e.tags[e.tags.length - 1]?.[0] === "nonce",
          target: nonce ? Number(nonce[2]) : null, ...networkOf(e) });
      }
    } else if (e.kind === 6) {
      const inner = nip18.getRepostedEvent(e);
      out.reposts.push({ target: nip18.getRepostedEventPointer(e)?.id ?? null, embedded: inner ? inner.id : null,
        embeddedValid: inner ? verifyEvent(inner) : false,
        memberOrder: Object.keys(JSON.parse(e.content || "{}")), ...networkOf(e) });
    } else if (e.kind === 7) {
      out.reactions.push({ content: e.content, target: nip25.getReactedEventPointer(e)?.id ?? null });
    } else if (e.kind === 5) {
      out.deletions.push({ targets: e.tags.filter((t) => t[0] === "e").map((t) => t[1]),
        k: e.tags.find((t) => t[0] === "k")?.[1] ?? null, ...networkOf(e) });
    }
  }
  process.stdout.write(JSON.stringify(out));
} else {
  process.stderr.write("usage: feed_interop.mjs make|check …\n");
  process.exit(2);
}
