// People's keys as the page shows and accepts them: 64 lower-case hex digits, or the npub form
// (bech32 with the "npub" prefix) that people copy and paste.
const CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
const GENERATOR = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3];

function polymod(values: readonly number[]): number {
  let check = 1;
  for (const value of values) {
    const top = check >>> 25;
    check = ((check & 0x1ffffff) << 5) ^ value;
    for (let i = 0; i < 5; i++) if ((top >>> i) & 1) check ^= GENERATOR[i];
  }
  return check;
}

function expandPrefix(prefix: string): number[] {
  const chars = [...prefix].map((char) => char.charCodeAt(0));
  return [...chars.map((code) => code >>> 5), 0, ...chars.map((code) => code & 31)];
}

// Regroups bits; `pad` adds the last partial group (encoding), otherwise it must be all zeros.
function regroup(data: readonly number[], from: number, to: number, pad: boolean): number[] | null {
  let acc = 0;
  let bits = 0;
  const out: number[] = [];
  const max = (1 << to) - 1;
  const keep = (1 << (from + to - 1)) - 1;
  for (const value of data) {
    acc = ((acc << from) | value) & keep;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push((acc >>> bits) & max);
    }
  }
  if (pad) {
    if (bits > 0) out.push((acc << (to - bits)) & max);
  } else if (bits >= from || ((acc << (to - bits)) & max) !== 0) {
    return null;
  }
  return out;
}

export function isHexKey(text: string): boolean {
  return /^[0-9a-f]{64}$/.test(text);
}

export function npubFromHex(hex: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < 64; i += 2) bytes.push(parseInt(hex.slice(i, i + 2), 16));
  const words = regroup(bytes, 8, 5, true)!;
  const check = polymod([...expandPrefix("npub"), ...words, 0, 0, 0, 0, 0, 0]) ^ 1;
  const sum = [0, 1, 2, 3, 4, 5].map((i) => (check >>> (5 * (5 - i))) & 31);
  return `npub1${[...words, ...sum].map((word) => CHARSET[word]).join("")}`;
}

// The hex key of a valid npub, else null.
export function hexFromNpub(text: string): string | null {
  const lower = text.toLowerCase();
  if (lower !== text && text.toUpperCase() !== text) return null;
  if (!lower.startsWith("npub1") || lower.length !== 63) return null;
  const words: number[] = [];
  for (const char of lower.slice(5)) {
    const at = CHARSET.indexOf(char);
    if (at < 0) return null;
    words.push(at);
  }
  if (polymod([...expandPrefix("npub"), ...words]) !== 1) return null;
  const bytes = regroup(words.slice(0, -6), 5, 8, false);
  if (!bytes || bytes.length !== 32) return null;
  return bytes.map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

// What a search text names as a person: a hex key (any case) or an npub, else null.
export function keyFromText(text: string): string | null {
  const trimmed = text.trim().replace(/^nostr:/i, "");
  if (/^[0-9a-fA-F]{64}$/.test(trimmed)) return trimmed.toLowerCase();
  return hexFromNpub(trimmed);
}
