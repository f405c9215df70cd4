// The one back action of the frame, shared by Escape, swipes and the phone's back button: the
// first step that applies is done.
import type { TabId } from "../operations";

export interface BackSteps {
  closeOverlay: () => boolean;
  person: { open: boolean; close: () => void };
  thread: { open: boolean; close: () => void };
  profileEditor: { open: boolean; close: () => void };
  noteComposer: { open: boolean; close: () => void };
  photoComposer: { open: boolean; close: () => void };
  conversation: { open: boolean; close: () => void };
  category: { open: boolean; close: () => void };
  tab: TabId;
  splitSettings: boolean;
  toFeed: () => void;
}

export function runBack(s: BackSteps): boolean {
  if (s.closeOverlay()) return true;
  for (const step of [s.person, s.thread, s.profileEditor, s.noteComposer, s.photoComposer]) {
    if (step.open) {
      step.close();
      return true;
    }
  }
  if ((s.tab === "messages" || s.tab === "groups") && s.conversation.open) {
    s.conversation.close();
    return true;
  }
  if (s.tab === "settings" && !s.splitSettings && s.category.open) {
    s.category.close();
    return true;
  }
  if (s.tab !== "feed") {
    s.toFeed();
    return true;
  }
  return false;
}

// Whether something could be closed by back (a rightward swipe is possible then).
export function canGoBack(s: Omit<BackSteps, "closeOverlay"> & { overlays: number }): boolean {
  return (
    s.overlays > 0 ||
    [s.person, s.thread, s.profileEditor, s.noteComposer, s.photoComposer].some((step) => step.open) ||
    ((s.tab === "messages" || s.tab === "groups") && s.conversation.open) ||
    (s.tab === "settings" && !s.splitSettings && s.category.open) ||
    s.tab !== "feed"
  );
}

// Escape runs back unless the event was handled already or the focus is in a text field.
export function isTextField(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  if (element.isContentEditable) return true;
  if (element.tagName === "TEXTAREA" || element.tagName === "SELECT") return true;
  if (element.tagName !== "INPUT") return false;
  const type = (element as HTMLInputElement).type;
  return !["button", "checkbox", "radio", "range", "color", "submit", "reset", "file", "image"].includes(type);
}
