// The back action wired to the frame's state.
import { appState, useApp } from "../stores/app";
import {
  dmPeer,
  noteComposer,
  openPerson,
  openThread,
  photoComposer,
  profileEditor,
  settingsCategory,
  splitSettings,
} from "../stores/ui";
import { canGoBack, runBack, type BackSteps } from "./back";
import { closeTopOverlay, overlayCount } from "./overlays";

function steps(): Omit<BackSteps, "closeOverlay"> {
  return {
    person: { open: openPerson.value !== null, close: () => (openPerson.value = null) },
    thread: { open: openThread.value !== null, close: () => (openThread.value = null) },
    profileEditor: { open: profileEditor.value, close: () => (profileEditor.value = false) },
    noteComposer: { open: noteComposer.value, close: () => (noteComposer.value = false) },
    photoComposer: { open: photoComposer.value, close: () => (photoComposer.value = false) },
    conversation: { open: dmPeer.value !== null, close: () => (dmPeer.value = null) },
    category: { open: settingsCategory.value !== null, close: () => (settingsCategory.value = null) },
    tab: appState().tab,
    splitSettings: splitSettings.value,
    toFeed: () => void useApp.setTab("feed"),
  };
}

export function back(): boolean {
  return runBack({ ...steps(), closeOverlay: closeTopOverlay });
}

export function backPossible(): boolean {
  return canGoBack({ ...steps(), overlays: overlayCount() });
}

// Something is open above the current tab's first view.
export function anythingOpen(): boolean {
  const s = steps();
  return (
    overlayCount() > 0 ||
    [s.person, s.thread, s.profileEditor, s.noteComposer, s.photoComposer, s.conversation, s.category].some(
      (step) => step.open,
    )
  );
}
