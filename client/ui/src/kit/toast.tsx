import { appState } from "../stores/app";
import { narrow, toast } from "../stores/ui";

// The transient status line: 2.6 s, with an "ok" or an "error" look.
export function Toast() {
  const current = toast.value;
  const aboveTabs = narrow.value && appState().phase === "app";
  return (
    <div class={`toast-zone ${aboveTabs ? "above-tabs" : ""}`} role="status" aria-live="polite">
      {current && (
        <div key={current.id} class={`toast toast-${current.kind}`} data-kind={current.kind} dir="auto">
          {current.text}
        </div>
      )}
    </div>
  );
}
