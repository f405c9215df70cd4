// The frame of phase "app": rail, header, nudge, the current tab's view (made afresh on every
// tab change), tab bar or context panel, and the toast.
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ErrorBoundary } from "../kit/error_boundary";
import { startGestures } from "../nav/gestures";
import type { TabId } from "../operations";
import { appState } from "../stores/app";
import { contextCollapsed, narrow, railCompact } from "../stores/ui";
import { ContextPanel } from "./context_panel";
import { NoteComposer } from "./feed/composer";
import { FeedView } from "./feed/feed";
import { ThreadSheet } from "./feed/thread_sheet";
import { GroupsView } from "./groups/groups";
import { Header, Nudge } from "./header";
import { MeView } from "./me/me";
import { ProfileEditor } from "./me/profile_editor";
import { PersonPage } from "./people/person_page";
import { MessagesView } from "./messages/messages";
import { Rail } from "./rail";
import { SettingsHub } from "./settings/hub";
import { SupportSheet } from "./settings/support_sheet";
import { TabBar } from "./tab_bar";

const VIEWS: Record<TabId, () => JSX.Element> = {
  feed: FeedView,
  messages: MessagesView,
  groups: GroupsView,
  moi: MeView,
  settings: SettingsHub,
};

export function Frame() {
  const tab = appState().tab;
  const main = useRef<HTMLElement>(null);
  const [hint, setHint] = useState<{ side: "left" | "right" | null; opacity: number }>({ side: null, opacity: 0 });
  useEffect(() => startGestures(() => main.current, (side, opacity) => setHint({ side, opacity })), []);
  const View = VIEWS[tab] ?? FeedView;
  const isNarrow = narrow.value;
  return (
    <div
      class={`frame ${isNarrow ? "is-narrow" : "is-wide"} ${railCompact.value ? "rail-compact" : ""} ${contextCollapsed.value ? "context-folded" : ""}`}
      data-screen="app"
      data-tab={tab}
    >
      {!isNarrow && <Rail />}
      <main class="main" ref={main} id="main">
        <Header />
        <Nudge />
        <div class="view" key={tab} data-view={tab}>
          <ErrorBoundary name={tab}>
            <View />
          </ErrorBoundary>
        </div>
      </main>
      {!isNarrow && <ContextPanel />}
      {isNarrow && <TabBar />}
      <ThreadSheet />
      <PersonPage />
      <ProfileEditor />
      <NoteComposer />
      <SupportSheet />
      {hint.side && <div class={`edge-hint edge-${hint.side}`} style={{ opacity: hint.opacity }} aria-hidden="true" />}
    </div>
  );
}
