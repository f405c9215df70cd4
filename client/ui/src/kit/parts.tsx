// Small shared pieces: list rows, avatars, badges, choice groups, cards.
import type { ComponentChildren, JSX } from "preact";
import { hexTriplet } from "../look/triplets";
import { Icon, type IconName } from "./icons";

export function Badge({ count, label }: { count: number; label?: string }): JSX.Element | null {
  if (count <= 0) return null;
  return (
    <span class="badge" role={label ? "img" : undefined} aria-label={label}>
      {count > 99 ? "99+" : count}
    </span>
  );
}

export function Row(props: {
  icon: IconName;
  tint: string;
  title: string;
  sub?: string;
  onClick: () => void;
  current?: boolean;
  id?: string;
}): JSX.Element {
  return (
    <button
      id={props.id}
      type="button"
      class={`row ${props.current ? "is-current" : ""}`}
      aria-current={props.current ? "page" : undefined}
      onClick={props.onClick}
    >
      <span class="row-icon" style={{ "--tint": props.tint, "--tint-rgb": hexTriplet(props.tint) ?? "128, 128, 128" }}>
        <Icon name={props.icon} size={20} />
      </span>
      <span class="row-text">
        <span class="row-title">{props.title}</span>
        {props.sub && <span class="row-sub">{props.sub}</span>}
      </span>
      <Icon name="chevron" size={18} class="row-chevron flip-rtl" />
    </button>
  );
}

// A stable picture for a key until profiles bring real ones: two hues drawn from the key.
export function Avatar({ seed, size = 36, label }: { seed: string; size?: number; label?: string }): JSX.Element {
  let hash = 0;
  for (const char of seed) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  const hue = hash % 360;
  const hue2 = (hue + 40 + ((hash >> 9) % 80)) % 360;
  return (
    <span
      class="avatar"
      role={label ? "img" : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : "true"}
      style={{
        width: `${size}px`,
        height: `${size}px`,
        background: `linear-gradient(135deg, hsl(${hue} 70% 62%), hsl(${hue2} 72% 46%))`,
      }}
    >
      <svg viewBox="0 0 24 24" width={size * 0.55} height={size * 0.55} aria-hidden="true" focusable="false">
        <circle cx="12" cy="9" r="4" fill="rgba(255,255,255,.85)" />
        <path d="M4 21c0-4.5 3.6-7 8-7s8 2.5 8 7" fill="rgba(255,255,255,.85)" />
      </svg>
    </span>
  );
}

export function Choices<T extends string | number>(props: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (value: T) => void;
  name: string;
}): JSX.Element {
  return (
    <div class="choices" role="radiogroup" aria-label={props.label}>
      {props.options.map((option) => (
        <label class={`choice ${option.value === props.value ? "is-on" : ""}`}>
          <input
            type="radio"
            name={props.name}
            checked={option.value === props.value}
            onChange={() => props.onChange(option.value)}
          />
          <span>{option.label}</span>
        </label>
      ))}
    </div>
  );
}

export function Card(props: { title?: string; children: ComponentChildren; class?: string; id?: string }) {
  return (
    <section class={`card ${props.class ?? ""}`} id={props.id} aria-label={props.title}>
      {props.title && <h3 class="card-title">{props.title}</h3>}
      {props.children}
    </section>
  );
}

export function Disclosure(props: { title: string; children: ComponentChildren; open?: boolean; id?: string }) {
  return (
    <details class="disclosure" open={props.open} id={props.id}>
      <summary>
        <span>{props.title}</span>
        <Icon name="chevron" size={18} class="disclosure-chevron" />
      </summary>
      <div class="disclosure-body">{props.children}</div>
    </details>
  );
}
