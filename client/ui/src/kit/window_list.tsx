// A windowed list for long histories: only the rows near the visible part are in the page,
// between two spacers that stand for the others. Row heights are measured once drawn and
// estimated before. The list opens at its end, follows new rows while the reader is at the
// end, and otherwise keeps the row under the reader's eyes where it is when rows are added
// above or change height.
import type { AriaRole, ComponentChildren, JSX } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

export const OVERSCAN_PX = 600;
export const AT_END_PX = 48;

export interface WindowListProps<T> {
  items: readonly T[];
  keyOf: (item: T) => string;
  estimate: (item: T) => number;
  render: (item: T) => JSX.Element;
  class?: string;
  id?: string;
  label?: string;
  role?: AriaRole;
  // Drawn after the rows, inside the scrolled box (typing indicator and the like).
  footer?: ComponentChildren;
  onAtEnd?: (atEnd: boolean) => void;
  // A new value sends the list to its end and keeps it there (after the user sends, say).
  endToken?: unknown;
}

// Offsets of each row's top, and the total height last: offsets[i] .. offsets[i + 1].
export function rowOffsets<T>(items: readonly T[], heightOf: (item: T) => number): Float64Array {
  const offsets = new Float64Array(items.length + 1);
  for (let i = 0; i < items.length; i++) offsets[i + 1] = offsets[i] + heightOf(items[i]);
  return offsets;
}

// The first row whose bottom is below `y`.
export function rowAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 2;
  if (high < 0) return 0;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] <= y) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The rows to draw for a viewport [top, top + height], with some margin either side.
export function windowRange(offsets: Float64Array, top: number, height: number, overscan = OVERSCAN_PX): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  const first = rowAt(offsets, Math.max(0, top - overscan));
  const last = rowAt(offsets, top + height + overscan);
  return [first, Math.min(count, last + 1)];
}

export function WindowList<T>(props: WindowListProps<T>): JSX.Element {
  const box = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: Number.MAX_SAFE_INTEGER, height: 800 });
  const atEnd = useRef(true);
  // The row under the reader's eyes before the last change: its key and its distance from the top.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const frame = useRef(0);
  const token = useRef(props.endToken);
  if (token.current !== props.endToken) {
    token.current = props.endToken;
    atEnd.current = true;
  }

  const { items, keyOf } = props;
  const offsets = useMemo(
    () => rowOffsets(items, (item) => heights.current.get(keyOf(item)) ?? props.estimate(item)),
    [items, measured],
  );
  // Where a row is now, by key: built only when a scrolled-up reader's anchor needs it.
  const positions = useRef<{ items: readonly T[]; map: Map<string, number> } | null>(null);
  const indexOf = (key: string) => {
    if (positions.current?.items !== items) {
      const map = new Map<string, number>();
      items.forEach((item, i) => map.set(keyOf(item), i));
      positions.current = { items, map };
    }
    return positions.current.map.get(key);
  };
  const total = offsets[offsets.length - 1];
  // At the end, the last rows; scrolled up, the rows around the anchor wherever it went.
  const anchored = !atEnd.current && anchor.current ? indexOf(anchor.current.key) : undefined;
  const top = atEnd.current
    ? Math.max(0, total - view.height)
    : anchored !== undefined
      ? offsets[anchored] - anchor.current!.offset
      : view.top;
  const [first, last] = windowRange(offsets, top, view.height);

  // After every drawing: measure the drawn rows, then put the scroll where it belongs.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    let changed = false;
    for (const child of element.querySelectorAll<HTMLElement>(":scope > .wl-rows > [data-wl-key]")) {
      const key = child.dataset.wlKey!;
      const height = child.getBoundingClientRect().height;
      if (height > 0 && Math.abs((heights.current.get(key) ?? -1) - height) > 0.5) {
        heights.current.set(key, height);
        changed = true;
      }
    }
    if (changed) {
      setMeasured((n) => n + 1);
      return;
    }
    if (atEnd.current) {
      element.scrollTop = element.scrollHeight;
    } else if (anchor.current) {
      const at = indexOf(anchor.current.key);
      if (at !== undefined) {
        const wanted = offsets[at] - anchor.current.offset;
        if (Math.abs(element.scrollTop - wanted) > 1) element.scrollTop = wanted;
      }
    }
    remember(element);
  });

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const resize = new ResizeObserver(() => setView((old) => ({ ...old, height: element.clientHeight })));
    resize.observe(element);
    setView({ top: element.scrollTop, height: element.clientHeight });
    return () => {
      resize.disconnect();
      cancelAnimationFrame(frame.current);
    };
  }, []);

  function remember(element: HTMLDivElement) {
    const scrollTop = element.scrollTop;
    const at = rowAt(offsets, scrollTop);
    if (at < items.length) anchor.current = { key: keyOf(items[at]), offset: offsets[at] - scrollTop };
  }

  const onScroll = () => {
    const element = box.current;
    if (!element) return;
    const end = element.scrollHeight - element.scrollTop - element.clientHeight <= AT_END_PX;
    if (end !== atEnd.current) {
      atEnd.current = end;
      props.onAtEnd?.(end);
    }
    remember(element);
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => setView({ top: element.scrollTop, height: element.clientHeight }));
  };

  return (
    <div
      class={`wl ${props.class ?? ""}`}
      id={props.id}
      ref={box}
      onScroll={onScroll}
      role={props.role}
      aria-label={props.label}
      tabIndex={0}
    >
      <div class="wl-rows" style={{ paddingTop: `${offsets[first]}px`, paddingBottom: `${total - offsets[last]}px` }}>
        {items.slice(first, last).map((item) => {
          const key = keyOf(item);
          return (
            <div key={key} data-wl-key={key} class="wl-row">
              {props.render(item)}
            </div>
          );
        })}
      </div>
      {props.footer}
    </div>
  );
}

// Scrolls a window list to its end (after sending, for instance).
export function scrollToEnd(element: HTMLElement | null) {
  if (element) element.scrollTop = element.scrollHeight;
}
