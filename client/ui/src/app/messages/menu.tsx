// The conversation menu: the vanish setting (cycling off → 1 min → 5 min), tidying the effect and
// call lines, clearing and blocking (both confirmed first).
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Icon } from "../../kit/icons";
import { Dialog } from "../../kit/overlay";
import { registerOverlay } from "../../nav/overlays";
import type { VanishDelay } from "../../operations";
import { vanishLabelKey } from "./logic";

export interface MenuActions {
  cycleVanish: () => void;
  tidy: () => void;
  clear: () => Promise<void>;
  block: () => Promise<void>;
}

export function ConversationMenu({ vanish, name, actions }: { vanish: VanishDelay; name: string; actions: MenuActions }) {
  const [open, setOpen] = useState(false);
  const [confirm, setConfirm] = useState<"clear" | "block" | null>(null);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const unregister = registerOverlay(() => setOpen(false));
    const outside = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", outside, true);
    box.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => {
      unregister();
      document.removeEventListener("pointerdown", outside, true);
    };
  }, [open]);
  const choose = (run: () => void) => {
    setOpen(false);
    run();
  };
  const confirmed = async () => {
    const which = confirm;
    setBusy(true);
    try {
      if (which === "clear") await actions.clear();
      else if (which === "block") await actions.block();
    } finally {
      setBusy(false);
      setConfirm(null);
    }
  };
  return (
    <div class="conv-menu" ref={box}>
      <button
        type="button"
        class="icon-btn"
        id="conv-menu"
        aria-label={t("chat.menu")}
        title={t("chat.menu")}
        aria-haspopup="menu"
        aria-expanded={open ? "true" : "false"}
        onClick={() => setOpen(!open)}
      >
        <Icon name="more" size={20} />
      </button>
      {open && (
        <div
          class="menu"
          role="menu"
          aria-label={t("chat.menu")}
          onKeyDown={(event) => {
            if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
            event.preventDefault();
            const items = [...(box.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
            const at = items.indexOf(document.activeElement as HTMLElement);
            const next = (at + (event.key === "ArrowDown" ? 1 : items.length - 1)) % items.length;
            items[next]?.focus();
          }}
        >
          <button type="button" role="menuitem" class="menu-item" id="menu-vanish" data-vanish={vanish} onClick={actions.cycleVanish}>
            <span class="emoji" aria-hidden="true">
              ⏳
            </span>
            {t(vanishLabelKey(vanish))}
          </button>
          <button type="button" role="menuitem" class="menu-item" id="menu-tidy" onClick={() => choose(actions.tidy)}>
            <Icon name="spark" size={18} />
            {t("chat.tidy.title")}
          </button>
          <button type="button" role="menuitem" class="menu-item" id="menu-clear" onClick={() => choose(() => setConfirm("clear"))}>
            <Icon name="trash" size={18} />
            {t("chat.clear")}
          </button>
          <button type="button" role="menuitem" class="menu-item is-danger" id="menu-block" onClick={() => choose(() => setConfirm("block"))}>
            <Icon name="block" size={18} />
            {t("chat.block")}
          </button>
        </div>
      )}
      {confirm && (
        <Dialog
          title={confirm === "clear" ? t("chat.clear.title") : t("chat.block.title", { name })}
          body={confirm === "clear" ? t("chat.clear.body") : t("chat.block.body", { name })}
          onClose={() => setConfirm(null)}
        >
          <Button kind="secondary" id="dialog-cancel" onClick={() => setConfirm(null)}>
            {t("chat.cancel")}
          </Button>
          <Button kind="danger" id="dialog-confirm" busy={busy} onClick={() => void confirmed()}>
            {confirm === "clear" ? t("chat.clear") : t("chat.block")}
          </Button>
        </Dialog>
      )}
    </div>
  );
}
