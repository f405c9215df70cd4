import type { ComponentChildren, JSX } from "preact";
import { Icon, type IconName } from "./icons";

export interface ButtonProps {
  kind?: "primary" | "secondary" | "ghost" | "danger";
  icon?: IconName;
  type?: "button" | "submit";
  disabled?: boolean;
  busy?: boolean;
  onClick?: (event: MouseEvent) => void;
  label?: string;
  title?: string;
  id?: string;
  class?: string;
  children?: ComponentChildren;
}

export function Button(props: ButtonProps): JSX.Element {
  const { kind = "primary", icon, type = "button", disabled, busy, onClick, label, title, id, children } = props;
  return (
    <button
      id={id}
      type={type}
      class={`btn btn-${kind} ${busy ? "is-busy" : ""} ${props.class ?? ""}`}
      disabled={disabled || busy}
      aria-busy={busy ? "true" : undefined}
      aria-label={label}
      title={title}
      onClick={onClick}
    >
      {icon && <Icon name={icon} size={18} />}
      {children}
    </button>
  );
}

// A round button holding only an icon; its label is the accessible name and the tooltip.
export function IconButton(props: {
  icon: IconName;
  label: string;
  onClick?: () => void;
  class?: string;
  pressed?: boolean;
  id?: string;
}): JSX.Element {
  return (
    <button
      id={props.id}
      type="button"
      class={`icon-btn ${props.class ?? ""}`}
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.pressed === undefined ? undefined : props.pressed ? "true" : "false"}
      onClick={props.onClick}
    >
      <Icon name={props.icon} size={20} />
    </button>
  );
}
