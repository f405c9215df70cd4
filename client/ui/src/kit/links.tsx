// Links in people's texts (notes and chat bubbles): every "http://", "https://" or "www." at a
// word start, followed by characters other than blanks, angle brackets and quotes, becomes a
// link. Closing punctuation is left out of it, a closing parenthesis only when the link would
// hold more closing than opening ones. The link shows without its scheme and one trailing "/",
// cut to 45 characters and "…" when longer than 48; a tap opens it outside the program.
import type { JSX } from "preact";
import { openLink } from "../open_link";

export type TextPart = { text: string } | { text: string; href: string };

const START = /(?<![\p{L}\p{N}_])(?:https?:\/\/|www\.)[^\s<>"']+/giu;
const TRAILING = new Set([".", ",", ";", ":", "!", "?", "…", "»", "\"", "'", "”", "’", "]", "}"]);
const SHOWN_MAX = 48;
const SHOWN_CUT = 45;

function count(text: string, char: string): number {
  let n = 0;
  for (const c of text) if (c === char) n++;
  return n;
}

// The match without the characters that end a sentence rather than the address.
export function trimLink(candidate: string): string {
  let link = candidate;
  for (;;) {
    const last = link.slice(-1);
    if (TRAILING.has(last) || (last === ")" && count(link, ")") > count(link, "("))) link = link.slice(0, -1);
    else return link;
  }
}

export function linkHref(link: string): string {
  return /^https?:\/\//i.test(link) ? link : `https://${link}`;
}

export function linkText(link: string): string {
  const bare = link.replace(/^https?:\/\//i, "").replace(/\/$/, "");
  const letters = Array.from(bare);
  return letters.length > SHOWN_MAX ? `${letters.slice(0, SHOWN_CUT).join("")}…` : bare;
}

// The text cut into plain parts and links, in order; the parts joined give the text back.
export function splitLinks(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let at = 0;
  for (const match of text.matchAll(START)) {
    const link = trimLink(match[0]);
    // Nothing after the scheme or "www.": no address.
    if (/^(?:https?:\/\/|www\.)$/i.test(link)) continue;
    const start = match.index ?? 0;
    if (start > at) parts.push({ text: text.slice(at, start) });
    parts.push({ text: link, href: linkHref(link) });
    at = start + link.length;
  }
  if (at < text.length) parts.push({ text: text.slice(at) });
  return parts;
}

export function Link({ href, text }: { href: string; text: string }): JSX.Element {
  return (
    <a
      class="text-link"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      title={href}
      dir="ltr"
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        void openLink(href).catch(() => null);
      }}
    >
      {linkText(text)}
    </a>
  );
}

export function LinkedText({ text }: { text: string }): JSX.Element {
  return <>{splitLinks(text).map((part) => ("href" in part ? <Link href={part.href} text={part.text} /> : part.text))}</>;
}
