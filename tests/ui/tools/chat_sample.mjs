// Conversations for pictures and benchmarks: a few people, texts both ways over three days,
// reactions, an effect line, a call line, a vanishing message; and long threads on demand.
import { chatMessage } from "../fake_core.mjs";

export const PEOPLE = [
  "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d",
  "82341f882b6eabcd2ba7f1ef90aad961cf074af15b9ef44a09f9d2a8fbfbe6a2",
  "32e1827635450ebb3c5a7d12c1f8e7b2b514439ac10a67eef3d9fd9c5c68e245",
  "fa984bd7dbb282f07e16e7ae87b26a2a7b9b90b7246a44771f0cf5ae58018f52",
];

export function sampleChat(self, nowS = Math.floor(Date.now() / 1000)) {
  const [ana, bob, cyd, dee] = PEOPLE;
  const day = 86400;
  const m = (peer, ago, fields) => chatMessage(peer, { created_at: nowS - ago, viewed: true, ...fields });
  const threads = {
    [ana]: [
      m(ana, 2 * day + 3600, { text: "Salut ! Tu as vu le concert hier soir ?" }),
      m(ana, 2 * day + 3500, { mine: true, text: "Oui, incroyable. Le rappel était fou 🎶", status: "seen" }),
      m(ana, day + 600, { type: "call", fx: "done:720", text: "📞 Appel vocal · 12 min", mine: true, status: null }),
      m(ana, day + 500, { text: "On remet ça samedi ?", reacts: { [self]: "🔥" } }),
      m(ana, 5400, { mine: true, type: "effect", fx: "wizz", text: "⚡ Wizz !", status: "sent" }),
      m(ana, 3600, { mine: true, text: "Carrément. Je prends les billets ce soir.", status: "seen", reacts: { [ana]: "🫶" } }),
      m(ana, 420, { text: "Parfait ! Je t’envoie l’adresse du bar juste avant, c’est un peu caché dans une cour intérieure.", viewed: false }),
      m(ana, 400, { text: "Ce message s’efface une minute après lecture.", ttl: 60, viewed: false }),
      m(ana, 120, { mine: true, text: "Top, à samedi alors 👋", status: "sent" }),
    ],
    [bob]: [m(bob, 7200, { text: "Le dossier est prêt, je te l’envoie demain.", viewed: false })],
    [cyd]: [m(cyd, day * 3, { mine: true, text: "Merci pour le coup de main !", status: "seen" }), m(cyd, day * 3 - 60, { type: "effect", fx: "hearts", text: "💕 Des cœurs !" })],
    [dee]: [m(dee, day * 9, { text: "Bonne année 🎉" })],
  };
  return { threads, typing: { [bob]: Date.now() + 3_600_000 }, vanish: { [ana]: 60 } };
}

// The people of the sample conversations, as `useApp.state.profiles` holds them.
export function sampleProfiles(self) {
  const names = ["Anaïs", "Bastien", "Cyd", "Delphine"];
  const row = (pubkey, displayName, extra = {}) => ({ pubkey, displayName, name: displayName, about: "", picture: "", bot: false, distance: 1, ...extra });
  const profiles = { [self]: row(self, "Zoé", { distance: 0, about: "Photographe à Lyon. Toujours partante pour un concert." }) };
  PEOPLE.forEach((pubkey, i) => (profiles[pubkey] = row(pubkey, names[i])));
  profiles[PEOPLE[1]].about = "Graphiste, cycliste, amateur de cafés serrés.";
  profiles[PEOPLE[3]].bot = true;
  return profiles;
}

// One conversation of `count` messages over the past days, both ways.
export function longThread(peer, count, nowS = Math.floor(Date.now() / 1000)) {
  const messages = [];
  for (let i = 0; i < count; i++) {
    const mine = i % 3 === 0;
    messages.push(
      chatMessage(peer, {
        id: `${peer.slice(0, 24)}${String(i).padStart(40, "0")}`,
        mine,
        created_at: nowS - (count - i) * 97,
        text: `Message ${i + 1}${i % 7 === 0 ? " — un peu plus long pour que la bulle passe sur deux lignes dans une fenêtre étroite" : ""}`,
        status: mine ? "seen" : null,
        viewed: true,
      }),
    );
  }
  return messages;
}
