// The bubble picked for its actions: let go by back, by a press elsewhere, or when it leaves the
// thread. The back handler is registered as the bubble is drawn, so a back pressed at once
// reaches it.
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { registerOverlay } from "../../nav/overlays";

export function usePickedBubble(messages: readonly { id: string }[]): [string | null, (id: string | null) => void] {
  const [picked, setPicked] = useState<string | null>(null);
  useLayoutEffect(() => {
    if (!picked) return;
    const unregister = registerOverlay(() => setPicked(null));
    const outside = (event: PointerEvent) => {
      if (!(event.target as Element | null)?.closest?.(".msg.is-picked")) setPicked(null);
    };
    document.addEventListener("pointerdown", outside, true);
    return () => {
      unregister();
      document.removeEventListener("pointerdown", outside, true);
    };
  }, [picked]);
  useEffect(() => {
    if (picked && !messages.some((message) => message.id === picked)) setPicked(null);
  }, [messages, picked]);
  return [picked, setPicked];
}
