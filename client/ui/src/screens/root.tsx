// The root view: calls `boot` once, then shows the screen of the phase.
import { useEffect } from "preact/hooks";
import { Frame } from "../app/frame";
import { ErrorBoundary } from "../kit/error_boundary";
import { Toast } from "../kit/toast";
import { appLoaded, appState, useApp } from "../stores/app";
import { BootScreen } from "./boot";
import { LockScreen } from "./lock";
import { OnboardingScreen } from "./onboarding";
import { PinsScreen } from "./pins";

function PhaseScreen() {
  const phase = appLoaded() ? appState().phase : "boot";
  switch (phase) {
    case "onboarding":
      return <OnboardingScreen />;
    case "pins":
      return <PinsScreen />;
    case "lock":
      return <LockScreen />;
    case "app":
      return <Frame />;
    default:
      return <BootScreen />;
  }
}

export function Root() {
  useEffect(() => {
    // A page that reloads boots again; the core answers at once then.
    void useApp.boot().catch((error: Error) => console.warn("[vestrel] démarrage", error.message));
  }, []);
  const phase = appLoaded() ? appState().phase : "boot";
  // A new screen takes the focus to its title, so keyboards and screen readers start there.
  useEffect(() => {
    if (phase === "boot") return;
    const active = document.activeElement;
    if (active && active !== document.body && active.closest("[data-screen]")) return;
    const title = document.querySelector<HTMLElement>("[data-screen] h1");
    if (!title) return;
    title.tabIndex = -1;
    title.focus({ preventScroll: true });
  }, [phase]);
  return (
    <>
      <ErrorBoundary name={phase} key={phase}>
        <PhaseScreen />
      </ErrorBoundary>
      <Toast />
    </>
  );
}
