// The ⚡ button beside the message field and its tray: the fifteen effects in five columns, each
// cell its picture above its name. Opening the tray and choosing prime the audio; choosing
// closes the tray and sends the effect.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { registerOverlay } from "../../nav/overlays";
import { prime } from "../../sound/sound";
import { EFFECTS } from "../overlays/effects/catalogue";
import { EffectGlyph } from "../overlays/effects/glyph";

export function EffectPicker({ onPick }: { onPick: (name: string) => void }) {
  const [open, setOpen] = useState(false);
  const tray = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    const unregister = registerOverlay(() => setOpen(false));
    const outside = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && !tray.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("pointerdown", outside, true);
    tray.current?.querySelector<HTMLButtonElement>("button")?.focus({ preventScroll: true });
    return () => {
      unregister();
      document.removeEventListener("pointerdown", outside, true);
    };
  }, [open]);
  const label = t(open ? "chat.effects.close" : "chat.effects");
  return (
    <div class="fx-picker">
      <button
        ref={button}
        type="button"
        class={`icon-btn fx-toggle ${open ? "is-on" : ""}`}
        id="fx-toggle"
        aria-label={label}
        title={label}
        aria-expanded={open ? "true" : "false"}
        aria-controls="fx-tray"
        onClick={() => {
          prime();
          setOpen(!open);
        }}
      >
        <span class="emoji" aria-hidden="true">
          ⚡
        </span>
      </button>
      {open && (
        <div
          ref={tray}
          class="fx-tray"
          id="fx-tray"
          role="group"
          aria-label={t("chat.effects")}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              setOpen(false);
              button.current?.focus();
            }
          }}
        >
          {EFFECTS.map((effect) => (
            <button
              type="button"
              class="fx-cell"
              data-fx={effect.id}
              onClick={() => {
                prime();
                setOpen(false);
                onPick(effect.id);
              }}
            >
              <EffectGlyph fx={effect.id} size={44} />
              <span class="fx-cell-label">{t(`fx.${effect.id}`)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
