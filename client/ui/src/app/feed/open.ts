// What the feed's views open above the frame: the thread (to read, or with the reply field
// ready) and the note composer.
import { signal } from "@preact/signals";
import { noteComposer, openThread } from "../../stores/ui";

// How the thread on screen was opened: to read, or with the reply field ready.
export const threadMode = signal<"read" | "reply">("read");

export function showThread(id: string, mode: "read" | "reply") {
  threadMode.value = mode;
  openThread.value = id;
}

export function showComposer() {
  noteComposer.value = true;
}
