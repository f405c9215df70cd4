import { toast } from "../stores/ui";

// The transient status line: 2.6 s, with an "ok" or an "error" look.
export function Toast() {
  const current = toast.value;
  return (
    <div class="toast-zone" role="status" aria-live="polite">
      {current && (
        <div key={current.id} class={`toast toast-${current.kind}`} data-kind={current.kind}>
          {current.text}
        </div>
      )}
    </div>
  );
}
