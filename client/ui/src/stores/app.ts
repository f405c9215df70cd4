// The application store `useApp` as the page sees it: the phase, the account and the tab.
import { signal } from "@preact/signals";
import type { Bridge } from "../bridge";
import type { AppState, TabId } from "../operations";
import { call } from "./connection";
import { mirror, type Mirror } from "./mirror";

export const APP_INITIAL: AppState = {
  phase: "boot",
  pubkey: null,
  npub: "",
  mnemonicOnce: null,
  backupMnemonicOnce: null,
  pinReady: false,
  webauthnReady: false,
  webauthnOk: false,
  error: null,
  decoy: false,
  migrationFrom: null,
  emergency: null,
  tab: "feed",
};

export const DEFAULT_LOCK_DELAY = 300;

const current = signal<Mirror<AppState> | null>(null);
const fallback = signal<AppState>(APP_INITIAL);

export function attachApp(bridge: Bridge): Mirror<AppState> {
  current.value?.detach();
  current.value = mirror<AppState>(bridge, "useApp", APP_INITIAL);
  return current.value;
}

export function appState(): AppState {
  return (current.value?.state ?? fallback).value;
}

export function appLoaded(): boolean {
  return current.value?.loaded.value ?? false;
}

function patchLocal(fields: Partial<AppState>) {
  const target = current.value?.state ?? fallback;
  target.value = { ...target.value, ...fields };
}

export const useApp = {
  boot: () => call("useApp.boot", {}),
  completeOnboarding: (packs: string[], code: string, panicCode: string) =>
    call("useApp.completeOnboarding", { packs, code, panicCode }),
  restoreAccount: (phrase: string, backupPhrase: string, code: string, panicCode: string) =>
    call("useApp.restoreAccount", { phrase, backupPhrase, code, panicCode }),
  finishLaunchPins: (code: string, panicCode: string) => call("useApp.finishLaunchPins", { code, panicCode }),
  unlock: (code: string) => call("useApp.unlock", { code }),
  unlockBiometric: () => call("useApp.unlockBiometric", {}),
  setPinPair: (code: string, panicCode: string) => call("useApp.setPinPair", { code, panicCode }),
  enableWebAuthn: () => call("useApp.enableWebAuthn", {}),
  lockIfProtected: () => call("useApp.lockIfProtected", {}),
  // With the secret code when one protects the account.
  revealMnemonic: (code?: string) => call("useApp.revealMnemonic", code ? { code } : {}),
  setLockDelay: (seconds: number) => {
    patchLocal({ lockDelay: seconds });
    return call("useApp.setLockDelay", { seconds });
  },
  setTab: (tab: TabId) => {
    // The tab changes at once; the core's push confirms it.
    patchLocal({ tab });
    return call("useApp.setTab", { tab }).catch(() => null);
  },
  setHidden: (hidden: boolean) => call("useApp.setHidden", { hidden }).catch(() => null),
  refreshEmergency: () => call("useApp.refreshEmergency", {}),
  setDuressAlertDelay: (seconds: number) => call("useApp.setDuressAlertDelay", { seconds }),
  previewHandoffFollows: (pubkey: string) => call("useApp.previewHandoffFollows", { pubkey }),
  applyHandoffFollows: (keys: string[]) => call("useApp.applyHandoffFollows", { keys }),
  followSuccessor: (from: string) => call("useApp.followSuccessor", { from }),
  dismissSuccessor: (from: string) => call("useApp.dismissSuccessor", { from }),
};
