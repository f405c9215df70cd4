// The feed's rules on the page: links in texts, relative times, what a note's body keeps of its
// media addresses, where the "Tu es à jour" line goes and when the header slides away.
import assert from "node:assert/strict";
import { test } from "node:test";
import { caughtUpIndex, headerScroll, mediaAddresses, noteBody } from "../../../client/ui/src/app/feed/logic";
import { translator } from "../../../client/ui/src/i18n";
import { linkText, splitLinks } from "../../../client/ui/src/kit/links";
import { relativeTime } from "../../../client/ui/src/kit/relative_time";

// Each text with its links as [shown text, address].
const links = (text: string) => splitLinks(text).flatMap((part) => ("href" in part ? [[linkText(part.text), part.href]] : []));

test("the link rule: word starts, closing punctuation, parentheses, www. and the shown text", () => {
  const long = "https://127.0.0.1/" + "a".repeat(60);
  const table: [string, string[][]][] = [
    ["Va voir https://127.0.0.1/page.", [["127.0.0.1/page", "https://127.0.0.1/page"]]],
    ["(voir http://127.0.0.1/x)", [["127.0.0.1/x", "http://127.0.0.1/x"]]],
    ["https://127.0.0.1/wiki/Phare_(Brest)", [["127.0.0.1/wiki/Phare_(Brest)", "https://127.0.0.1/wiki/Phare_(Brest)"]]],
    ["https://127.0.0.1/wiki/Phare_(Brest))!", [["127.0.0.1/wiki/Phare_(Brest)", "https://127.0.0.1/wiki/Phare_(Brest)"]]],
    ["« www.example.test/ »", [["www.example.test", "https://www.example.test/"]]],
    ["WWW.Example.test, puis HTTPS://127.0.0.1/…?!", [["WWW.Example.test", "https://WWW.Example.test"], ["127.0.0.1", "HTTPS://127.0.0.1/"]]],
    ["[https://127.0.0.1/a] {https://127.0.0.1/b}", [["127.0.0.1/a", "https://127.0.0.1/a"], ["127.0.0.1/b", "https://127.0.0.1/b"]]],
    ['<https://127.0.0.1/q>"x"', [["127.0.0.1/q", "https://127.0.0.1/q"]]],
    ["“https://127.0.0.1/c”", [["127.0.0.1/c", "https://127.0.0.1/c"]]],
    ["mahttps://127.0.0.1/ et awww.example.test", []],
    ["https:// et www. seuls", []],
    [long, [[`127.0.0.1/${"a".repeat(35)}…`, long]]],
    ["https://127.0.0.1/" + "b".repeat(30), [["127.0.0.1/" + "b".repeat(30), "https://127.0.0.1/" + "b".repeat(30)]]],
  ];
  for (const [text, expected] of table) assert.deepEqual(links(text), expected, text);
  // The parts joined give the text back.
  const text = "Lis (https://127.0.0.1/a_(b)). Merci";
  assert.equal(splitLinks(text).map((part) => part.text).join(""), text);
  // The cut comes only past 48 characters.
  assert.equal(linkText("https://" + "c".repeat(48)), "c".repeat(48));
  assert.equal(linkText("https://" + "c".repeat(49)), `${"c".repeat(45)}…`);
});

test("relative times in French and in English", () => {
  const now = Date.UTC(2026, 4, 20, 12, 0, 0);
  const at = (seconds: number) => Math.floor(now / 1000) - seconds;
  const table: [number, string, string][] = [
    [0, "à l’instant", "just now"],
    [44, "à l’instant", "just now"],
    [45, "1 min", "1 min"],
    [59, "1 min", "1 min"],
    [60, "1 min", "1 min"],
    [3599, "59 min", "59 min"],
    [3600, "1 h", "1 h"],
    [86399, "23 h", "23 h"],
    [86400, "1 j", "1 d"],
    [29 * 86400 + 86399, "29 j", "29 d"],
    [-300, "à l’instant", "just now"],
  ];
  for (const [age, french, english] of table) {
    assert.equal(relativeTime(at(age), now, translator("fr"), "fr"), french, `${age} s`);
    assert.equal(relativeTime(at(age), now, translator("en"), "en"), english, `${age} s`);
  }
  const old = Date.UTC(2026, 0, 3, 12) / 1000;
  assert.equal(relativeTime(old, now, translator("fr"), "fr"), "3 janv.");
  assert.equal(relativeTime(old, now, translator("en"), "en"), "Jan 3");
});

test("a note's body loses its media addresses and the blanks before line ends", () => {
  const table: [string, string[][], string, string[]][] = [
    ["Regarde https://127.0.0.1/a.jpg ça", [], "Regarde  ça", ["https://127.0.0.1/a.jpg"]],
    ["Vidéo :\nhttp://127.0.0.1/v.WEBM?t=3&x=1  \nfin", [], "Vidéo :\n\nfin", ["http://127.0.0.1/v.WEBM?t=3&x=1"]],
    ["son https://127.0.0.1/s.opus", [], "son", ["https://127.0.0.1/s.opus"]],
    ["pas un média https://127.0.0.1/a.jpg.html", [], "pas un média https://127.0.0.1/a.jpg.html", []],
    ["page https://127.0.0.1/p", [["imeta", "url https://127.0.0.1/p", "m image/png"]], "page", ["https://127.0.0.1/p"]],
    ["  rien  \t\n  à retirer  ", [], "rien\n  à retirer", []],
  ];
  for (const [content, tags, body, media] of table) {
    assert.equal(noteBody(content, tags), body, content);
    assert.deepEqual(mediaAddresses(content, tags), media, content);
  }
});

test("the seen line: before the first note at or before the marker, never first, only in the chronological order", () => {
  const notes = [100, 90, 80, 70].map((at) => ({ created_at: at, placed_at: at }));
  assert.equal(caughtUpIndex(notes, 85, "chrono"), 2);
  assert.equal(caughtUpIndex(notes, 80, "chrono"), 2);
  assert.equal(caughtUpIndex(notes, 100, "chrono"), -1, "the first is already seen");
  assert.equal(caughtUpIndex(notes, 50, "chrono"), -1, "nothing seen");
  assert.equal(caughtUpIndex(notes, 0, "chrono"), -1, "never left the feed");
  assert.equal(caughtUpIndex(notes, 85, "edge"), -1);
  // A note dated ahead sits where it arrived.
  assert.equal(caughtUpIndex([{ created_at: 999, placed_at: 100 }, ...notes.slice(1)], 95, "chrono"), 1);
});

test("the header slides away past 120 px going down, comes back going up, ignores small moves", () => {
  const steps: [number, boolean, boolean][] = [
    [100, false, false],
    [130, false, true],
    [134, false, true],
    [126, false, true],
    [120, false, false],
    [300, true, false],
    [200, false, false],
  ];
  let at = { hidden: false, lastY: 0 };
  for (const [y, pinned, hidden] of steps) {
    at = headerScroll(at, y, pinned);
    assert.equal(at.hidden, hidden, `${y}${pinned ? " pinned" : ""}`);
  }
});
