// Text and code fields with their label, hint and error, tied together for screen readers.
import type { JSX, Ref } from "preact";
import { useId } from "preact/hooks";

export const CODE_MAX = 12;

// What a code field keeps of what was typed or pasted: digits only, at most twelve.
export function codeDigits(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, CODE_MAX);
}

interface FieldShell {
  label: string;
  hint?: string;
  error?: string | null;
  labelExtra?: string;
  class?: string;
}

function Shell(props: FieldShell & { id: string; children: JSX.Element }) {
  return (
    <div class={`field ${props.error ? "has-error" : ""} ${props.class ?? ""}`}>
      <label class="field-label" for={props.id}>
        {props.label}
        {props.labelExtra && <span class="field-extra"> {props.labelExtra}</span>}
      </label>
      {props.children}
      {props.hint && (
        <p class="field-hint" id={`${props.id}-hint`}>
          {props.hint}
        </p>
      )}
      {props.error && (
        <p class="field-error" id={`${props.id}-error`} role="alert">
          {props.error}
        </p>
      )}
    </div>
  );
}

function describedBy(id: string, hint?: string, error?: string | null) {
  const parts = [hint ? `${id}-hint` : "", error ? `${id}-error` : ""].filter(Boolean);
  return parts.length ? parts.join(" ") : undefined;
}

export function TextField(
  props: FieldShell & {
    value: string;
    onInput: (value: string) => void;
    placeholder?: string;
    lines?: number;
    name?: string;
    autoComplete?: string;
    spellcheck?: boolean;
    maxLength?: number;
    readOnly?: boolean;
    type?: "text" | "password";
  },
): JSX.Element {
  const id = useId();
  const common = {
    id,
    name: props.name,
    maxLength: props.maxLength,
    readOnly: props.readOnly,
    value: props.value,
    placeholder: props.placeholder,
    // What people type runs in its own direction, whatever the interface's.
    dir: "auto" as const,
    "aria-describedby": describedBy(id, props.hint, props.error),
    "aria-invalid": props.error ? ("true" as const) : undefined,
    autoComplete: props.autoComplete ?? "off",
    spellcheck: props.spellcheck ?? false,
    onInput: (event: Event) => props.onInput((event.currentTarget as HTMLInputElement).value),
  };
  return (
    <Shell {...props} id={id}>
      {props.lines && props.lines > 1 ? (
        <textarea class="input" rows={props.lines} {...common} />
      ) : props.type === "password" ? (
        <input class="input" type="password" {...common} />
      ) : (
        <input class="input" type="text" {...common} />
      )}
    </Shell>
  );
}

// A hidden-text numeric field that keeps digits only, at most twelve.
export function CodeField(
  props: FieldShell & {
    value: string;
    onInput: (value: string) => void;
    placeholder?: string;
    name?: string;
    disabled?: boolean;
    inputRef?: Ref<HTMLInputElement>;
    onEnter?: () => void;
    ariaLabel?: string;
    hideLabel?: boolean;
  },
): JSX.Element {
  const id = useId();
  const input = (
    <input
      ref={props.inputRef}
      id={id}
      name={props.name}
      class="input code-input"
      type="password"
      inputMode="numeric"
      pattern="[0-9]*"
      autoComplete="off"
      maxLength={CODE_MAX}
      value={props.value}
      placeholder={props.placeholder}
      disabled={props.disabled}
      aria-label={props.ariaLabel}
      aria-describedby={describedBy(id, props.hint, props.error)}
      aria-invalid={props.error ? "true" : undefined}
      onInput={(event) => {
        const element = event.currentTarget as HTMLInputElement;
        const kept = codeDigits(element.value);
        // The element shows what is kept even when the value did not change for the view.
        if (element.value !== kept) element.value = kept;
        props.onInput(kept);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter" && props.onEnter) {
          event.preventDefault();
          props.onEnter();
        }
      }}
    />
  );
  if (props.hideLabel) return <div class="field">{input}</div>;
  return (
    <Shell {...props} id={id}>
      {input}
    </Shell>
  );
}
