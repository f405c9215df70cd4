// Sheets and dialogs: drawn above the frame, closed by back (Escape, swipe), by their close
// button or a click outside, with the focus moved in and given back.
import type { ComponentChildren, JSX } from "preact";
import { useEffect, useId, useRef } from "preact/hooks";
import { registerOverlay } from "../nav/overlays";
import { t } from "../i18n";
import { IconButton } from "./button";

export function useOverlay(onClose: () => void) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const unregister = registerOverlay(onClose);
    const first = box.current?.querySelector<HTMLElement>("input, textarea, button, [href], select");
    (first ?? box.current)?.focus();
    return () => {
      unregister();
      before?.focus?.();
    };
  }, []);
  return box;
}

export function Sheet(props: { title: string; onClose: () => void; children: ComponentChildren }): JSX.Element {
  const box = useOverlay(props.onClose);
  const titleId = useId();
  return (
    <div class="scrim" onClick={(event) => event.target === event.currentTarget && props.onClose()}>
      <div class="sheet" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={box} tabIndex={-1}>
        <header class="sheet-head">
          <h2 id={titleId}>{props.title}</h2>
          <IconButton icon="close" label={t("on.close")} onClick={props.onClose} />
        </header>
        <div class="sheet-body">{props.children}</div>
      </div>
    </div>
  );
}

export function Dialog(props: {
  title: string;
  body?: string;
  onClose: () => void;
  children?: ComponentChildren;
}): JSX.Element {
  const box = useOverlay(props.onClose);
  const titleId = useId();
  return (
    <div class="scrim" onClick={(event) => event.target === event.currentTarget && props.onClose()}>
      <div class="dialog" role="alertdialog" aria-modal="true" aria-labelledby={titleId} ref={box} tabIndex={-1}>
        <h2 id={titleId}>{props.title}</h2>
        {props.body && <p>{props.body}</p>}
        <div class="dialog-actions">{props.children}</div>
      </div>
    </div>
  );
}
