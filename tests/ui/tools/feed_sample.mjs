// A feed for pictures: notes of friends and strangers, a long name and a long word, a link, a
// media note with its thumbnail, a repost of a reply with its root, and a thread.
import { feedItem } from "../fake_core.mjs";
import { PEOPLE } from "./chat_sample.mjs";

export const STRANGER = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";
export const FAR = "e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f";

// A tiny blurred-looking picture for the `ghost` tag.
const GHOST =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAYAAAC09K7GAAAAJ0lEQVR42mNgYPj/n+H/fwYmBgaG/wz/GRgYGBj+M/xnYGBgYGBgAABQ/wX+g6j8RQAAAABJRU5ErkJggg==";

export function sampleFeed(self, nowS = Math.floor(Date.now() / 1000)) {
  const [ana, bob, cyd] = PEOPLE;
  const question = feedItem(bob, { trust: 1, created_at: nowS - 5400, content: "Quelqu’un connaît un bon atelier vélo vers la Croix-Rousse ?", likes: 4, score: 30 });
  const answer = feedItem(cyd, { trust: 1, created_at: nowS - 4000, content: "Oui ! Celui de la rue d’Austerlitz, ils réparent tout en une journée.", tags: [["e", question.id, "", "root"]], likes: 2 });
  const notes = [
    feedItem(self, { trust: 0, created_at: nowS - 20, content: "Premier essai du fil : bonjour à toutes et à tous 👋", score: 60 }),
    feedItem(ana, {
      trust: 1,
      created_at: nowS - 1500,
      content: "Le concert d’hier était incroyable. Les photos sont ici : https://127.0.0.1/albums/concert-fourviere-2026/soiree-du-samedi-soir-complete et la setlist sur www.example.test/setlist.",
      likes: 12,
      liked: true,
      score: 50,
    }),
    feedItem(STRANGER, {
      trust: 3,
      created_at: nowS - 3 * 3600,
      content: "Coucher de soleil sur la Saône ce soir\nhttps://127.0.0.1/media/saone.jpg",
      tags: [["ghost", GHOST], ["t", "vestrel"]],
      likes: 31,
      score: 40,
    }),
    feedItem(ana, { kind: 6, trust: 1, created_at: nowS - 3 * 3600 - 600, original: answer, quoted: question, score: 20 }),
    feedItem(FAR, {
      trust: 2,
      created_at: nowS - 2 * 86400,
      content: "Anticonstitutionnellementparlantjamaisjamaisjamaisjamaisjamais, un mot très long pour voir comment la carte se comporte.",
      score: 10,
    }),
    question,
    answer,
    feedItem(bob, { trust: 1, created_at: nowS - 45 * 86400, content: "Bonne année à tout le monde 🎉", likes: 1, score: 1 }),
  ];
  return notes;
}

export function sampleFeedProfiles(profiles) {
  const row = (pubkey, displayName, distance) => ({ pubkey, displayName, name: displayName, about: "", picture: "", bot: false, distance });
  return {
    ...profiles,
    [STRANGER]: row(STRANGER, "Maximilien-Alexandre de la Tour d’Auvergne-Lauraguais", 3),
    [FAR]: row(FAR, "Ines", 2),
  };
}
