// The frame's line icons, drawn in the current text colour.
import type { JSX } from "preact";

const PATHS: Record<string, string> = {
  feed: "M4 5h16M4 12h16M4 19h10",
  messages: "M4 5h16v11H9l-5 4z",
  groups: "M8 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6zm8 0a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM2 20c0-3 3-5 6-5s6 2 6 5m0-5c1-.6 2-1 3-1 3 0 5 2 5 5",
  moi: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zm-8 9c0-4 4-6 8-6s8 2 8 6",
  settings:
    "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zm8-3 2-1-1-3-2 .3-1.4-1.4L18 5l-3-1-1 2h-2l-1-2-3 1 .4 2L6 8.4 4 8l-1 3 2 1v2l-2 1 1 3 2-.4L7.4 19 7 21l3 1 1-2h2l1 2 3-1-.4-2 1.4-1.4 2 .4 1-3-2-1z",
  look: "M12 3a9 9 0 1 0 0 18c1 0 1.5-.8 1-1.6-.6-1-.1-2.4 1.2-2.4H17a4 4 0 0 0 4-4c0-5.5-4-10-9-10zM7.5 11.5h.01M10 7.5h.01M14.5 7.5h.01",
  privacy: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
  security: "M6 11h12v10H6zM8.5 11V7.5a3.5 3.5 0 0 1 7 0V11",
  media: "M4 5h16v14H4zM4 15l4-4 4 4 3-3 5 5M15.5 9h.01",
  calls: "M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z",
  network: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM3 12h18M12 3c2.5 2.5 3.5 6 3.5 9s-1 6.5-3.5 9c-2.5-2.5-3.5-6-3.5-9s1-6.5 3.5-9z",
  chevron: "M9 6l6 6-6 6",
  back: "M15 6l-6 6 6 6",
  fold: "M15 6l-6 6 6 6M20 4v16",
  unfold: "M9 6l6 6-6 6M4 4v16",
  camera: "M4 8h3l2-3h6l2 3h3v11H4zM12 17a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z",
  pen: "M4 20h4L19 9l-4-4L4 16zM14 6l4 4",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  check: "M5 12l5 5 9-10",
  lock: "M6 11h12v10H6zM8.5 11V7.5a3.5 3.5 0 0 1 7 0V11M12 15v2",
  shield: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6zM9 12l2 2 4-4",
  key: "M8 21a4.5 4.5 0 1 0 0-9 4.5 4.5 0 0 0 0 9zM11.2 13.3 20 4.5M16.5 8l2.5 2.5M14 10.5l2 2",
  spark: "M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5 18 18M6 18l2.5-2.5M15.5 8.5 18 6",
  wave: "M3 12c2-4 4-4 6 0s4 4 6 0 4-4 6 0",
  close: "M6 6l12 12M18 6 6 18",
  eye: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zm10 3a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
  search: "M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14zM20 20l-4-4",
  more: "M5 12h.01M12 12h.01M19 12h.01",
  send: "M4 12 20 4l-4 16-4-7zM12 13l8-9",
  trash: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6",
  tune: "M4 7h10M18 7h2M4 17h4M12 17h8M16 5v4M10 15v4",
  heart: "M12 20s-7-4.4-9-9a4.8 4.8 0 0 1 9-3 4.8 4.8 0 0 1 9 3c-2 4.6-9 9-9 9z",
  repost: "M4 10V8a3 3 0 0 1 3-3h11l-3-3M20 14v2a3 3 0 0 1-3 3H6l3 3",
  block: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM5.6 5.6l12.8 12.8",
};

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 22, class: className }: { name: IconName; size?: number; class?: string }): JSX.Element {
  return (
    <svg
      class={`icon ${className ?? ""}`}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}

// The program's mark: a kestrel's wing over a spark, in the accent fill.
export function Logo({ size = 40 }: { size?: number }): JSX.Element {
  return (
    <svg class="logo" width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="logo-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="var(--color-brass-light)" />
          <stop offset="1" stop-color="var(--accent-2)" />
        </linearGradient>
      </defs>
      <rect x="2" y="2" width="44" height="44" rx="14" fill="url(#logo-fill)" />
      <path
        d="M11 17c6 0 10 3 13 11 3-8 7-11 13-11-4 3-7 8-9.5 15h-7C18 25 15 20 11 17z"
        fill="var(--color-on-brass)"
        opacity="0.92"
      />
      <circle cx="24" cy="13" r="2.6" fill="var(--color-on-brass)" />
    </svg>
  );
}
