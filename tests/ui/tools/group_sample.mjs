// Groups for pictures: three groups (one with topics and lines from several people) and a pending
// invitation, among the people of the sample conversations.
import { chatMessage, groupRecord } from "../fake_core.mjs";
import { PEOPLE } from "./chat_sample.mjs";

export function sampleGroups(self, nowS = Math.floor(Date.now() / 1000)) {
  const [ana, bob, cyd, dee] = PEOPLE;
  const weekend = groupRecord({ gid: "a1".repeat(16), name: "Week-end à Lisbonne", members: [ana, bob, cyd], admins: [self, ana], creator: self, topics: ["Billets", "Logement"], created_at: nowS - 5 * 86400 });
  const work = groupRecord({ gid: "b2".repeat(16), name: "Atelier vélo", members: [bob, dee], admins: [bob], creator: bob, created_at: nowS - 9 * 86400 });
  const quiet = groupRecord({ gid: "c3".repeat(16), name: "Club lecture", members: [cyd, dee], admins: [self], creator: self, created_at: nowS - 12 * 86400 });
  const m = (key, from, ago, fields) => chatMessage(key, { from, mine: from === self, created_at: nowS - ago, viewed: true, status: from === self ? "seen" : null, ...fields });
  const w = weekend.key;
  const threads = {
    [w]: [
      m(w, ana, 7200, { text: "Bon, on part vendredi soir ou samedi matin ?" }),
      m(w, bob, 7000, { text: "Vendredi soir, sinon on perd une journée." }),
      m(w, self, 6800, { text: "Vendredi ! Je regarde les trains.", reacts: { [ana]: "🔥" } }),
      m(w, cyd, 3600, { text: "J’ai trouvé des billets à 39 €, aller-retour 🚆", topic: "Billets" }),
      m(w, ana, 3500, { type: "effect", fx: "wizz", text: "⚡ Wizz !" }),
      m(w, self, 3400, { text: "Pris pour moi, merci Cyd !", topic: "Billets" }),
      m(w, bob, 900, { text: "L’appartement près de l’Alfama est libre, je réserve ?", topic: "Logement", viewed: false }),
      m(w, ana, 600, { text: "Oui ! Avec la terrasse 🌅", topic: "Logement", viewed: false }),
    ],
    [work.key]: [m(work.key, dee, 86400 + 300, { text: "Quelqu’un a une clé de 15 à prêter ?" })],
  };
  const pending = {
    ["d4".repeat(16)]: { gid: "d4".repeat(16), name: "Voisins du 12", members: [self, dee], sender: dee, at: nowS - 1800 },
  };
  return {
    groups: { [weekend.key]: weekend, [work.key]: work, [quiet.key]: quiet },
    pending,
    threads,
    weekend: weekend.key,
  };
}
