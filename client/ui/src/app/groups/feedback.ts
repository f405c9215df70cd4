// What the groups views show when the core refuses: its own text, or a fixed one when it gave none.
import { errorText as shownError } from "../../error_text";
import { t } from "../../i18n";
import { showToast } from "../../stores/ui";

export function errorText(error: unknown): string {
  return error instanceof Error || typeof error === "string" ? shownError(error) : "";
}

export function toastError(error: unknown, fallbackKey = "group.failed"): void {
  showToast(errorText(error) || t(fallbackKey), "error");
}

// Puts a text on the clipboard; true when it got there.
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // A page without the clipboard permission copies through a selected field.
    const field = document.createElement("textarea");
    field.value = text;
    field.setAttribute("readonly", "");
    field.style.position = "fixed";
    field.style.opacity = "0";
    document.body.appendChild(field);
    field.select();
    let done = false;
    try {
      done = document.execCommand("copy");
    } catch {
      done = false;
    }
    field.remove();
    return done;
  }
}
